/*
 * Binds the skill command names to the functions that carry them out, together with the name and
 * type of each argument. Nearly all handlers are registered directly; only loading a full skill
 * goes through a small adapter, because its loader wants one value more than the command supplies.
 */
#include "skills/skills_commands.h"

#include "skills/skill_archive.h"
#include "skills/skill_editing.h"
#include "skills/skill_library.h"
#include "skills/skill_resources.h"
#include "skills/skill_store.h"

namespace zorva::skills {

namespace {

// Derives the loader's built-in flag from the id's "builtin/" prefix, so the command takes the id
// alone and the two cannot disagree.
core::Result<SkillRecord> get_full(core::AppContext& app, std::string id)
{
    return load_skill(app, id, is_builtin_id(id));
}

} // namespace

void register_skills_commands(core::CommandRegistry& registry)
{
    using core::arg;
    // The arguments are listed in the order of the handler's parameters after the AppContext.
    // add_resource, for one, takes three strings in a row, so swapping two of them here would
    // still compile.
    registry.add("skills_list", list_skills);
    registry.add("skills_get_full", get_full, arg<std::string>("id"));
    registry.add("skills_create", create_skill, arg<std::string>("name"), arg<std::string>("systemPrompt"),
        arg<std::optional<std::string>>("description"));
    registry.add("skills_update", update_skill, arg<std::string>("id"), arg<std::string>("rawContent"));
    registry.add("skills_delete", delete_skill, arg<std::string>("id"));
    registry.add("skills_duplicate", duplicate_skill, arg<std::string>("id"));
    registry.add("skills_add_resource", add_resource, arg<std::string>("id"), arg<std::string>("filename"),
        arg<std::string>("content"));
    registry.add("skills_list_resources", list_resources, arg<std::string>("id"));
    registry.add("skills_get_resource_content", get_resource_content, arg<std::string>("id"),
        arg<std::string>("filename"));
    registry.add(
        "skills_remove_resource", remove_resource, arg<std::string>("id"), arg<std::string>("filename"));
    registry.add(
        "skills_get_system_prompt_with_resources", system_prompt_with_resources, arg<std::string>("id"));
    registry.add("skills_add_builtin_to_my_skills", add_builtin_to_my_skills, arg<std::string>("id"));
    registry.add("skills_export_zip", export_skill_zip, arg<std::string>("id"), arg<std::string>("zipPath"));
    registry.add("skills_import_zip", import_skill_zip, arg<std::string>("zipPath"),
        arg<std::optional<std::string>>("onConflict"));
}

} // namespace zorva::skills
