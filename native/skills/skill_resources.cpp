/*
 * Adds, removes and reads the resource files of a skill, and builds a prompt from the skill's body
 * and those files. Each command turns the id into a folder, joins the file name to its resources
 * folder and checks where the path leads before touching the file. Adding rewrites the name into a
 * single path piece, while removing and reading take it as given and turn away names that would
 * lead out.
 */
#include "skills/skill_resources.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/files.h"
#include "core/paths.h"
#include "core/io_error.h"
#include "core/json.h"
#include "skills/file_system.h"
#include "skills/skill_library.h"
#include "skills/skill_limits.h"
#include "skills/skill_store.h"

namespace zorva::skills {

namespace fs = std::filesystem;
using core::Result;

namespace {

// Works on Unicode classes, so letters of other scripts pass, as do numbers such as ½.
bool is_letter_or_digit(UChar32 c)
{
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return true;
    auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// A name that would leave the resources folder: rooted, with a drive, with a ".." piece, or
// holding a NUL (which the system call would cut the name at).
bool leaves_folder(std::string_view name)
{
    if (name.starts_with('/') || name.starts_with('\\') || name.find(':') != std::string_view::npos
        || name.find('\0') != std::string_view::npos)
        return true;
    // Splits at both kinds of slash and compares whole pieces: "a/../b" is caught at its second
    // piece, while "a..b" passes.
    std::size_t start = 0;
    for (;;) {
        std::size_t end = name.find_first_of("/\\", start);
        if (name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "..")
            return true;
        if (end == std::string_view::npos)
            return false;
        start = end + 1;
    }
}

// The path, with its links resolved, stays inside the skill's folder: a link placed in the folder
// (the resources folder itself, or one file) must not carry a command to a file elsewhere.
bool stays_in_skill(const fs::path& path, const fs::path& folder)
{
    // A path that cannot be resolved counts as outside.
    auto inside = core::resolves_within(path, folder);
    return inside.ok() && inside.value();
}

} // namespace

// "my notes/é.md" becomes "my_notes_é.md". Slashes are replaced too, so the result is one path
// piece.
std::string sanitize_resource_file_name(std::string_view name)
{
    std::string out;
    std::size_t index = 0;
    while (index < name.size()) {
        std::size_t start = index;
        UChar32 c;
        U8_NEXT(name.data(), index, name.size(), c);
        // U8_NEXT gives a negative value for ill-formed bytes, which become an underscore.
        if (c >= 0 && (c == '-' || c == '.' || c == '_' || is_letter_or_digit(c)))
            out.append(name, start, index - start);
        else
            out += '_';
    }
    return out;
}

// An existing resource of the same name is replaced.
Result<void> add_resource(core::AppContext& app, std::string id, std::string filename, std::string content)
{
    fs::path skills = TRY(skills_folder(app));
    auto folder = skill_folder_of(skills, id);
    if (!folder)
        return core::fail_text("Skill not found");
    fs::path resources = *folder / "resources";
    std::string name = sanitize_resource_file_name(filename);
    // resource_file_names lists only ".md" files, so "notes.txt" is stored as "notes.txt.md" to be
    // found again.
    if (!name.ends_with(".md"))
        name += ".md";
    fs::path path = resources / name;
    // The cleaned name has no separators, but an existing link on the path could still lead
    // elsewhere.
    if (!stays_in_skill(path, *folder))
        return core::fail("Path escapes the skill folder: {}", core::json_quote(fmt::format("resources/{}", name)));
    // The bounds an import keeps: one resource, and the skill's files together.
    if (content.size() > kMaxResourceSize || folder_size(*folder, path) + content.size() > kMaxSkillSize)
        return core::os_error(EFBIG);
    if (!core::is_folder(resources))
        TRY(core::create_directories(resources));
    return core::write_file_atomic(path, content);
}

// Succeeds when there is nothing to remove or the name is refused; beyond an error of
// skills_folder, only a failed unlink is reported.
Result<void> remove_resource(core::AppContext& app, std::string id, std::string filename)
{
    fs::path skills = TRY(skills_folder(app));
    auto folder = skill_folder_of(skills, id);
    if (!folder || leaves_folder(filename))
        return core::success();
    fs::path path = *folder / "resources" / filename;
    if (!stays_in_skill(path, *folder))
        return core::success();
    struct stat info { };
    // stat follows links, so a link to a directory counts as one and stays. For a link to a file,
    // unlink removes the link and not its target.
    if (::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        if (::unlink(path.c_str()) != 0)
            return core::os_error(errno);
    }
    return core::success();
}

Result<std::string> get_resource_content(core::AppContext& app, std::string id, std::string filename)
{
    fs::path skills = TRY(skills_folder(app));
    auto folder = skill_folder_of(skills, id);
    // A refused name answers like a missing file.
    if (!folder || leaves_folder(filename))
        return core::os_error(ENOENT);
    fs::path path = *folder / "resources" / filename;
    if (!stays_in_skill(path, *folder))
        return core::os_error(ENOENT);
    return read_regular_text(path, kMaxResourceSize);
}

// The result is the body, the header, then each resource followed by a blank line. A skill without
// resources gives its body alone, without the header.
Result<std::string> system_prompt_with_resources(core::AppContext& app, std::string id)
{
    SkillRecord record = TRY(load_skill(app, id, is_builtin_id(id)));
    std::string prompt = record.system_prompt;
    if (record.resource_files.empty())
        return prompt;
    fs::path skills = TRY(skills_folder(app));
    // load_skill has already succeeded for this id, so a folder is present to dereference.
    fs::path folder = *skill_folder_of(skills, id);
    fs::path resources = folder / "resources";
    prompt += kResourceHeader;
    // A resource that does not fit is skipped without ending the loop: at 60 MiB so far, one of 10
    // MiB is passed over, but a later one of 1 MiB is still added. The 2 in the check counts the
    // two line breaks.
    for (const std::string& name : record.resource_files) {
        fs::path path = resources / name;
        if (!stays_in_skill(path, folder))
            continue;
        auto text = read_regular_text(path, kMaxResourceSize);
        // A prompt never holds more than a skill may: resources past the bound are passed over
        // as unreadable ones are.
        if (!text.ok() || prompt.size() + text.value().size() + 2 > kMaxSkillSize)
            continue;
        prompt += text.value();
        prompt += "\n\n";
    }
    return prompt;
}

// Loads the whole skill, so the names and their order match those in its record.
Result<std::vector<std::string>> list_resources(core::AppContext& app, std::string id)
{
    return TRY(load_skill(app, id, is_builtin_id(id))).resource_files;
}

} // namespace zorva::skills
