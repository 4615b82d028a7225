/*
 * Maps skill ids and display names to folders below the skills folder, and reads and writes the
 * small JSON record kept for a skill. An id goes through skill_folder_of, which gives a path only
 * when the part naming the folder is a single plain name. A new skill's name goes the other way:
 * skill_folder_slug turns it into a folder name, and is_free_folder_name tells whether that name
 * can still be taken. The error builders at the end keep the wording of failures in one place.
 */
#include "skills/skill_store.h"

#include <sys/stat.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/files.h"
#include "core/paths.h"
#include "core/time.h"
#include "core/unicode.h"
#include "skills/file_system.h"

namespace zorva::skills {

namespace fs = std::filesystem;
using core::Result;

Result<fs::path> skills_folder(core::AppContext& app)
{
    const auto& app_data = app.paths().app_data;
    if (!app_data)
        return core::fail("Failed to get app data dir: {}", "unknown path");
    // The parent comes first so that a failure names the folder that could not be made.
    if (auto created = core::create_directories(*app_data); !created.ok())
        return core::fail("Failed to create app data dir {}: {}", core::path_text(*app_data), created.error().text);
    fs::path skills = *app_data / "skills";
    if (auto created = core::create_directories(skills); !created.ok())
        return core::fail("Failed to create skills dir {}: {}", core::path_text(skills), created.error().text);
    return skills;
}

bool is_builtin_id(std::string_view id)
{
    return id.starts_with(kBuiltinPrefix);
}

bool is_single_folder_name(std::string_view name)
{
    // The explicit length 4 puts the NUL into the searched set; built from the literal alone, the
    // view would end before it.
    return !name.empty() && name != "." && name != ".."
        && name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::optional<fs::path> skill_folder_of(const fs::path& skills, std::string_view id)
{
    if (is_builtin_id(id)) {
        // The prefix already holds the slash, so "builtin/notes" leaves "notes" and gives
        // skills/builtin/notes, while "builtin/a/b" leaves "a/b" and is refused.
        auto rest = id.substr(kBuiltinPrefix.size());
        if (!is_single_folder_name(rest))
            return std::nullopt;
        return skills / kBuiltinFolder / rest;
    }
    if (!is_single_folder_name(id))
        return std::nullopt;
    return skills / id;
}

namespace {

bool is_letter_or_digit(UChar32 c)
{
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return true;
    auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

} // namespace

// Works in two passes: each character is mapped first, then dashes are trimmed at both ends and
// runs of them collapsed. " My  Skill! " maps to "-my--skill_-" and ends as "my-skill_". Dots and
// separators become "_", so the result is never "." or "..". A name of nothing but spaces and
// dashes gives "", which is_free_folder_name refuses.
std::string skill_folder_slug(std::string_view name)
{
    std::string mapped;
    std::size_t index = 0;
    while (index < name.size()) {
        std::size_t start = index;
        UChar32 c;
        U8_NEXT(name.data(), index, name.size(), c);
        std::string_view original = name.substr(start, index - start);
        // U8_NEXT sets c below zero for ill-formed UTF-8, which then falls through to "_".
        if (c >= 0 && is_letter_or_digit(c)) {
            if (u_hasBinaryProperty(c, UCHAR_UPPERCASE))
                mapped += core::to_lower_full(original);
            else
                mapped += original;
        } else if (c == ' ') {
            mapped += '-';
        } else if (c == '-' || c == '_') {
            mapped += static_cast<char>(c);
        } else {
            mapped += '_';
        }
    }
    std::size_t first = mapped.find_first_not_of('-');
    if (first == std::string::npos)
        return "";
    std::size_t last = mapped.find_last_not_of('-');
    std::string slug;
    for (std::size_t i = first; i <= last; ++i) {
        if (mapped[i] == '-' && !slug.empty() && slug.back() == '-')
            continue;
        slug += mapped[i];
    }
    return slug;
}

std::string display_name_from_folder(std::string_view folder)
{
    std::string spaced(folder);
    for (char& c : spaced)
        if (c == '-')
            c = ' ';
    return std::string(core::trim_white_space(spaced));
}

bool is_free_folder_name(const fs::path& skills, std::string_view name)
{
    // An empty name would join to the skills folder itself, so it is never free.
    return !name.empty() && !core::exists_no_follow(skills / name);
}

SkillMeta new_skill_meta()
{
    std::string now = core::rfc3339_now();
    return SkillMeta { false, now, now };
}

// The built-in flag depends on how far reading gets: a missing file gives builtin_default, a file
// that exists but cannot be read or parsed gives false, and parsed JSON gives builtin_default
// again unless it holds a boolean flag.
SkillMeta read_skill_meta(const fs::path& path, bool builtin_default, std::string now)
{
    if (now.empty())
        now = core::rfc3339_now();
    SkillMeta meta { builtin_default, now, now };
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return meta;
    meta.is_built_in = false;
    auto text = read_regular_text(path);
    if (!text.ok())
        return meta;
    // The reader bounds nesting, so a hostile file cannot exhaust the stack.
    auto document = core::parse_json(text.value());
    if (!document.ok())
        return meta;
    const core::JsonValue& value = document.value();
    meta.is_built_in = builtin_default;
    if (!value.is_object())
        return meta;
    // "builtin" is looked up only when "isBuiltIn" is absent; an "isBuiltIn" that is not a boolean
    // still hides it.
    auto flag = value.find("isBuiltIn");
    if (flag == value.end())
        flag = value.find("builtin");
    if (flag != value.end() && flag->is_boolean())
        meta.is_built_in = flag->get<bool>();
    if (auto created = value.find("createdAt"); created != value.end() && created->is_string())
        meta.created_at = created->get<std::string>();
    if (auto updated = value.find("updatedAt"); updated != value.end() && updated->is_string())
        meta.updated_at = updated->get<std::string>();
    return meta;
}

std::string skill_meta_json(const SkillMeta& meta)
{
    return core::write_json_text(meta, core::JsonStyle::Pretty);
}

core::Error skill_folder_error(const fs::path& path, std::string_view os_text)
{
    return core::fail("Failed to create skill folder {}: {}", core::path_text(path), os_text);
}

core::Error skill_md_write_error(const fs::path& path, std::string_view os_text)
{
    return core::fail("Failed to write SKILL.md to {}: {}", core::path_text(path), os_text);
}

core::Error resources_folder_error(std::string_view os_text)
{
    return core::fail("Failed to create resources dir: {}", os_text);
}

core::Error meta_write_error(const fs::path& path, std::string_view os_text)
{
    return core::fail("Failed to write _meta.json to {}: {}", core::path_text(path), os_text);
}

} // namespace zorva::skills
