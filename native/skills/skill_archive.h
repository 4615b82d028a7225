#pragma once

// Skill export to and import from ZIP archives.

#include <optional>
#include <string>

#include "core/app_context.h"
#include "core/result.h"
#include "skills/skill_records.h"

namespace zorva::skills {

core::Result<void> export_skill_zip(core::AppContext& app, std::string id, std::string zip_path);
core::Result<SkillImportResult> import_skill_zip(
    core::AppContext& app, std::string zip_path, std::optional<std::string> on_conflict);

} // namespace zorva::skills
