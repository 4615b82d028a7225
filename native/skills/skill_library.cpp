/*
 * Loads skills from their folders and lists them in name order. list_skills first refreshes the
 * built-in copies, then collects folder names, loads each as a record and sorts the result.
 * load_skill joins _meta.json, SKILL.md and the names of the resource files, with fallbacks for a
 * missing name or description. Errors in one skill do not stop a listing: a folder that fails to
 * load is left out, and an unreadable SKILL.md still gives a record.
 */
#include "skills/skill_library.h"

#include <algorithm>
#include <system_error>

#include "core/files.h"
#include "core/paths.h"
#include "core/unicode.h"
#include "skills/file_system.h"
#include "skills/skill_file.h"
#include "skills/skill_limits.h"
#include "skills/skill_store.h"

namespace zorva::skills {

namespace fs = std::filesystem;
using core::Result;

namespace {

// Takes files directly in resources whose extension is exactly ".md"; "A.MD" is passed over. A
// missing folder gives an empty list, and a listing that breaks off gives the names found before.
std::vector<std::string> resource_file_names(const fs::path& folder)
{
    std::vector<std::string> names;
    fs::path resources = folder / "resources";
    if (!core::is_folder(resources))
        return names;
    std::error_code error;
    fs::directory_iterator listing(resources, error);
    if (error)
        return names;
    // increment() reports a failure through error, where ++ would throw.
    for (auto end = fs::directory_iterator(); listing != end; listing.increment(error)) {
        if (error)
            break;
        const fs::path& path = listing->path();
        if (path.extension() != ".md" || !core::is_file(path))
            continue;
        names.push_back(core::lossy_utf8(path.filename().string()));
    }
    // Directory order is unspecified; sorting also fixes the order in which
    // system_prompt_with_resources appends the texts.
    sort_string_list(names);
    return names;
}

// "x/notes" gives "notes"; an id without a slash is returned whole.
std::string last_piece(std::string_view id)
{
    auto slash = id.rfind('/');
    return std::string(slash == std::string_view::npos ? id : id.substr(slash + 1));
}

// Folder names of a listing that may be skills: folders (links followed) whose names are text
// and do not begin with ".", in listing order. A listing that fails gives what it had.
std::vector<std::string> skill_folder_names(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error)
        return names;
    for (auto end = fs::directory_iterator(); listing != end; listing.increment(error)) {
        if (error)
            break;
        std::string name = listing->path().filename().string();
        if (name.starts_with(".") || !core::is_valid_utf8(name) || !core::is_folder(listing->path()))
            continue;
        names.push_back(std::move(name));
    }
    return names;
}

} // namespace

// builtin_default is handed to read_skill_meta, and the record's flag comes from what that
// returns. Only a missing folder or an error of skills_folder fails the call. When SKILL.md cannot
// be read, raw stays empty and the name is made from the folder's.
Result<SkillRecord> load_skill(core::AppContext& app, std::string_view id, bool builtin_default)
{
    fs::path skills = TRY(skills_folder(app));
    auto folder = skill_folder_of(skills, id);
    if (!folder || !core::is_folder(*folder))
        return core::fail_text("Skill folder not found");
    SkillMeta meta = read_skill_meta(*folder / "_meta.json", builtin_default);
    std::string raw;
    // Read at every listing: one that outgrew the bound counts as unreadable, never read whole.
    if (auto text = read_regular_text(*folder / "SKILL.md", kMaxSkillMdSize); text.ok())
        raw = text.take_value();
    ParsedSkill parsed = parse_skill_md(raw);

    SkillRecord record;
    record.id = std::string(id);
    std::string_view name = core::trim_white_space(parsed.frontmatter.name);
    record.name = name.empty() ? display_name_from_folder(last_piece(id)) : std::string(name);
    std::string_view description = core::trim_white_space(parsed.frontmatter.description);
    // The body is used here before the next statement moves it into the record.
    record.description = description.empty() ? description_from_body(parsed.body) : std::string(description);
    record.system_prompt = std::move(parsed.body);
    record.raw_content = std::move(raw);
    record.resource_files = resource_file_names(*folder);
    record.builtin = meta.is_built_in;
    std::string_view hint = core::trim_white_space(parsed.frontmatter.argument_hint);
    // A blank hint stays absent, which keeps the key out of the JSON answer.
    if (!hint.empty())
        record.argument_hint = std::string(hint);
    return record;
}

// Puts "apple" before "Banana", where plain byte order would put the capital B first.
bool compare_skill_names(std::string_view left, std::string_view right)
{
    return core::to_lower_full(left) < core::to_lower_full(right);
}

void sort_string_list(std::vector<std::string>& texts)
{
    std::stable_sort(texts.begin(), texts.end());
}

// Joins the first paragraph's text lines with spaces, up to a line that ends a sentence. "#
// Title\nWrites notes\nin plain words.\nMore" gives "Writes notes in plain words.": the heading is
// skipped, and the full stop ends the loop before "More".
std::string description_from_body(std::string_view body)
{
    std::string_view text = core::trim_white_space(body);
    std::string description;
    for (;;) {
        auto line_end = text.find('\n');
        // On the last line line_end is npos, and substr then takes all that is left.
        std::string_view line = text.substr(0, line_end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        line = core::trim_white_space(line);
        if (line.empty())
            break;
        // Headings, list items and lines opening with emphasis are passed over without ending the
        // paragraph; an empty line does end it. The line is not empty here, so front() and back()
        // are valid.
        if (line.front() != '#' && line.front() != '*' && line.front() != '-') {
            if (!description.empty())
                description += ' ';
            description += line;
            if (line.back() == '.' || line.back() == '!' || line.back() == '?')
                break;
        }
        if (line_end == std::string_view::npos)
            break;
        text.remove_prefix(line_end + 1);
    }
    return description;
}

// The first path is returned even when neither folder exists, so the caller has to check it, as
// refresh_builtin_skills does.
fs::path builtin_source_folder(core::AppContext& app)
{
    fs::path beside = app.paths().resources / "builtin_skills";
    if (core::is_folder(beside))
        return beside;
    fs::path installed = app.paths().resources.parent_path() / "share" / "zorva" / "builtin_skills";
    if (core::is_folder(installed))
        return installed;
    return beside;
}

// Changes made inside a built-in skill's folder last only until the next refresh, which
// list_skills starts each time. Folders the source does not hold are left alone.
void refresh_builtin_skills(core::AppContext& app)
{
    auto skills = skills_folder(app);
    if (!skills.ok())
        return;
    fs::path source = builtin_source_folder(app);
    if (!core::is_folder(source))
        return;
    fs::path target_root = skills.value() / kBuiltinFolder;
    if (!core::create_directories(target_root).ok())
        return;
    std::error_code error;
    fs::directory_iterator listing(source, error);
    if (error)
        return;
    for (auto end = fs::directory_iterator(); listing != end; listing.increment(error)) {
        if (error)
            return;
        std::string name = listing->path().filename().string();
        // A name that is not text is passed over: it could never be addressed by an id.
        if (name.starts_with(".") || !core::is_valid_utf8(name) || !core::is_folder(listing->path()))
            continue;
        fs::path target = target_root / name;
        // The old copy goes first so that files dropped from the source do not linger. Links are
        // not followed in the check, so even a dangling link under this name is noticed and
        // removed.
        if (core::exists_no_follow(target) && !remove_recursive(target).ok())
            return;
        if (!copy_folder_recursive(listing->path(), target).ok())
            return;
    }
}

// The refresh and the removal of stale folders must come before the names are read, or the listing
// would show the state before them.
Result<std::vector<SkillRecord>> list_skills(core::AppContext& app)
{
    refresh_builtin_skills(app);
    fs::path skills = TRY(skills_folder(app));
    remove_stale_passing_folders(skills);
    std::vector<SkillRecord> records;
    for (const std::string& name : skill_folder_names(skills)) {
        // The built-in folder is no skill itself: its subfolders are, and their ids carry the
        // prefix by which other commands recognise them.
        if (name == kBuiltinFolder) {
            for (const std::string& builtin : skill_folder_names(skills / kBuiltinFolder)) {
                if (auto record = load_skill(app, fmt::format("{}{}", kBuiltinPrefix, builtin), true);
                    record.ok())
                    records.push_back(record.take_value());
            }
            continue;
        }
        if (auto record = load_skill(app, name, false); record.ok())
            records.push_back(record.take_value());
    }
    // Lower-casing once per record avoids repeating it in each comparison. For "beta" and "Alpha"
    // the keys are ("beta", 0) and ("alpha", 1); sorted, they move record 1 out first, then record
    // 0. Equal names keep their listing order.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        keys.emplace_back(core::to_lower_full(records[i].name), i);
    std::stable_sort(
        keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<SkillRecord> sorted;
    sorted.reserve(records.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(records[key.second]));
    return sorted;
}

} // namespace zorva::skills
