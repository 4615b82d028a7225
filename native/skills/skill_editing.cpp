/*
 * Carries out edits of skills as changes to folders on disk. A new skill gets a folder named after
 * the slug of its name, or the next free variant of it. Creation and the copy of a compiled-in
 * template then share one writing routine, while duplication copies a whole folder. Updating and
 * deleting work on the folder an id leads to, and refuse built-in ids before touching the disk.
 * Except for deletion, the answer comes from load_skill after the writes, so callers get what a
 * later listing would read.
 */
#include "skills/skill_editing.h"

#include <cerrno>
#include <functional>

#include "core/files.h"
#include "core/paths.h"
#include "core/io_error.h"
#include "core/time.h"
#include "core/unicode.h"
#include "skills/builtin_templates.h"
#include "skills/file_system.h"
#include "skills/skill_file.h"
#include "skills/skill_library.h"
#include "skills/skill_limits.h"
#include "skills/skill_store.h"

namespace zorva::skills {

namespace fs = std::filesystem;
using core::Result;

namespace {

// The first free name of slug, then slug + suffix(1), suffix(2), ...
std::string first_free_name(
    const fs::path& skills, const std::string& slug, const std::function<std::string(std::size_t)>& candidate)
{
    if (is_free_folder_name(skills, slug))
        return slug;
    // With notes and notes-1 taken, candidate(1) gives notes-1, which is refused, and candidate(2)
    // gives notes-2, which is returned.
    for (std::size_t n = 1;; ++n) {
        std::string name = candidate(n);
        if (is_free_folder_name(skills, name))
            return name;
    }
}

// Makes a new skill folder holding _meta.json, SKILL.md and an empty resources folder.
Result<SkillRecord> write_new_skill(
    core::AppContext& app, const fs::path& skills, const std::string& folder_name, std::string_view text)
{
    // folder_name must be free, as first_free_name makes sure: the writes below would replace the
    // files of a skill already living there.
    fs::path folder = skills / folder_name;
    // Every listing reads SKILL.md whole; one past the bound would list as empty.
    if (text.size() > kMaxSkillMdSize)
        return skill_md_write_error(folder / "SKILL.md", core::io_error_to_string(EFBIG));
    if (auto created = core::create_directories(folder); !created.ok())
        return skill_folder_error(folder, created.error().text);
    fs::path meta = folder / "_meta.json";
    if (auto written = core::write_file_atomic(meta, skill_meta_json(new_skill_meta())); !written.ok())
        return meta_write_error(meta, written.error().text);
    fs::path skill_md = folder / "SKILL.md";
    if (auto written = core::write_file_atomic(skill_md, text); !written.ok())
        return skill_md_write_error(skill_md, written.error().text);
    if (auto created = core::create_directories(folder / "resources"); !created.ok())
        return resources_folder_error(created.error().text);
    return load_skill(app, folder_name, false);
}

std::string numbered(const std::string& slug, std::size_t n)
{
    return fmt::format("{}-{}", slug, n);
}

} // namespace

Result<SkillRecord> create_skill(core::AppContext& app, std::string name, std::string system_prompt,
    std::optional<std::string> description)
{
    fs::path skills = TRY(skills_folder(app));
    std::string_view trimmed_name = core::trim_white_space(name);
    std::string text = compose_skill_md(trimmed_name, core::trim_white_space(description.value_or("")),
        core::trim_white_space(system_prompt));
    // The text is parsed back so that the folder is named after the name load_skill will read. The
    // typed name serves only when nothing reads back.
    ParsedSkill parsed = parse_skill_md(text);
    std::string_view read_back = core::trim_white_space(parsed.frontmatter.name);
    std::string slug = skill_folder_slug(read_back.empty() ? trimmed_name : read_back);
    if (slug.empty())
        return core::fail_text("Skill name cannot be empty");
    std::string folder_name = first_free_name(skills, slug, [&](std::size_t n) { return numbered(slug, n); });
    return write_new_skill(app, skills, folder_name, text);
}

Result<SkillRecord> update_skill(core::AppContext& app, std::string id, std::string raw_content)
{
    if (is_builtin_id(id))
        return core::fail_text("Cannot edit built-in skills");
    fs::path skills = TRY(skills_folder(app));
    auto folder = skill_folder_of(skills, id);
    if (!folder || !core::is_folder(*folder))
        return core::fail_text("Skill not found");
    // Trimmed before the size check, so white space around the text is neither counted nor stored.
    std::string_view text = core::trim_white_space(raw_content);
    if (text.size() > kMaxSkillMdSize)
        return core::os_error(EFBIG);
    // One time for both fallbacks and the update, so a new _meta.json has two equal times.
    std::string now = core::rfc3339_now();
    SkillMeta meta = read_skill_meta(*folder / "_meta.json", false, now);
    meta.updated_at = now;
    // A failed write here ends the update with SKILL.md still holding its old text. The folder
    // keeps its name even when the new text renames the skill, so the id stays valid.
    TRY(core::write_file_atomic(*folder / "_meta.json", skill_meta_json(meta)));
    TRY(core::write_file_atomic(*folder / "SKILL.md", text));
    return load_skill(app, id, false);
}

Result<void> delete_skill(core::AppContext& app, std::string id)
{
    if (is_builtin_id(id))
        return core::fail_text("Cannot delete built-in skills");
    fs::path skills = TRY(skills_folder(app));
    auto folder = skill_folder_of(skills, id);
    // A missing skill counts as deleted, so repeating the call succeeds.
    if (folder && core::is_folder(*folder))
        TRY(remove_recursive(*folder));
    return core::success();
}

Result<SkillRecord> duplicate_skill(core::AppContext& app, std::string id)
{
    // Loading comes first because it fails unless the id leads to an existing folder; the
    // dereference of source_folder below relies on that.
    SkillRecord source = TRY(load_skill(app, id, is_builtin_id(id)));
    fs::path skills = TRY(skills_folder(app));
    std::string slug = skill_folder_slug(source.name);
    if (slug.empty())
        return core::fail_text("Skill name cannot be empty");
    std::string folder_name = first_free_name(skills, slug, [&](std::size_t n) { return numbered(slug, n); });
    auto source_folder = skill_folder_of(skills, id);
    // SKILL.md is copied as it stands, so a name given in its front matter is the same in both
    // skills and only their ids differ.
    TRY(copy_folder_recursive(*source_folder, skills / folder_name));
    // A failure here keeps the _meta.json copied from the source; the copy stands either way.
    (void)core::write_file_atomic(skills / folder_name / "_meta.json", skill_meta_json(new_skill_meta()));
    return load_skill(app, folder_name, false);
}

Result<SkillRecord> add_builtin_to_my_skills(core::AppContext& app, std::string id)
{
    auto found = find_builtin_template(id);
    if (!found)
        return core::fail_text("Unknown built-in skill");
    fs::path skills = TRY(skills_folder(app));
    std::string slug = skill_folder_slug(found->display_name);
    if (slug.empty())
        return core::fail_text("Skill name cannot be empty");
    // With the slug notes already taken, n = 1 gives notes-copy, n = 2 gives notes-copy-1 and n =
    // 3 gives notes-copy-2.
    std::string folder_name = first_free_name(skills, slug, [&](std::size_t n) {
        return n == 1 ? fmt::format("{}-copy", slug) : fmt::format("{}-copy-{}", slug, n - 1);
    });
    return write_new_skill(app, skills, folder_name, found->text);
}

} // namespace zorva::skills
