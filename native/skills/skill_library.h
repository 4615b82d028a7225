#pragma once

// The read side: loading one skill, listing all of them (after refreshing the built-in skills from
// the application's resource folder) and the library's two orders.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.h"
#include "core/result.h"
#include "skills/skill_records.h"

namespace zorva::skills {

// "Skill folder not found", or an error of skills_folder.
core::Result<SkillRecord> load_skill(core::AppContext& app, std::string_view id, bool builtin_default);

// Stable, by the fully lower-cased names' bytes.
bool compare_skill_names(std::string_view left, std::string_view right);
// Stable, by bytes; no case folding.
void sort_string_list(std::vector<std::string>& texts);

std::string description_from_body(std::string_view body);

// Where the built-in sources are: builtin_skills in the resource folder, or, for an installed
// program whose binary lies in bin/, share/zorva/builtin_skills beside it.
std::filesystem::path builtin_source_folder(core::AppContext& app);

// Replaces each built-in skill that the source holds with a fresh copy; failures end it silently.
void refresh_builtin_skills(core::AppContext& app);

core::Result<std::vector<SkillRecord>> list_skills(core::AppContext& app);

} // namespace zorva::skills
