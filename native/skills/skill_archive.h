#pragma once

// Skill export to and import from ZIP archives.

#include <optional>
#include <string>

#include "core/app_context.h"
#include "core/result.h"
#include "skills/file_system.h"
#include "skills/skill_records.h"

namespace zorva::skills {

core::Result<void> export_skill_zip(core::AppContext& app, std::string id, std::string zip_path);
// The same, telling `before_open` each path below the skill folder just before it is opened.
core::Result<void> export_skill_zip_watched(
    core::AppContext& app, std::string id, std::string zip_path, const BeforeOpen& before_open);
core::Result<SkillImportResult> import_skill_zip(
    core::AppContext& app, std::string zip_path, std::optional<std::string> on_conflict);

} // namespace zorva::skills
