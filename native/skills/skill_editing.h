#pragma once

// The commands that write skills: create, update, delete, duplicate, and a user copy of a
// compiled-in template.

#include <optional>
#include <string>

#include "core/app_context.h"
#include "core/result.h"
#include "skills/skill_records.h"

namespace zorva::skills {

core::Result<SkillRecord> create_skill(core::AppContext& app, std::string name, std::string system_prompt,
    std::optional<std::string> description);
core::Result<SkillRecord> update_skill(core::AppContext& app, std::string id, std::string raw_content);
core::Result<void> delete_skill(core::AppContext& app, std::string id);
core::Result<SkillRecord> duplicate_skill(core::AppContext& app, std::string id);
core::Result<SkillRecord> add_builtin_to_my_skills(core::AppContext& app, std::string id);

} // namespace zorva::skills
