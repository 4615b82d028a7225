#pragma once

// Resource files of a skill and the system prompt assembled with them.

#include <string>
#include <vector>

#include "core/app_context.h"
#include "core/result.h"

namespace zorva::skills {

inline constexpr std::string_view kResourceHeader = "\n\n--- Skill resources ---\n\n";

// Letters, digits, "-", "." and "_" stay; every other character becomes "_".
std::string sanitize_resource_file_name(std::string_view name);

core::Result<void> add_resource(
    core::AppContext& app, std::string id, std::string filename, std::string content);
core::Result<void> remove_resource(core::AppContext& app, std::string id, std::string filename);
core::Result<std::string> get_resource_content(core::AppContext& app, std::string id, std::string filename);
core::Result<std::string> system_prompt_with_resources(core::AppContext& app, std::string id);
core::Result<std::vector<std::string>> list_resources(core::AppContext& app, std::string id);

} // namespace zorva::skills
