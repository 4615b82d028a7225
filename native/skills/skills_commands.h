#pragma once

#include "core/registry.h"

namespace zorva::skills {

// The 14 skill commands: listing and loading, editing, resources, the system prompt, the built-in
// templates, and ZIP export and import.
void register_skills_commands(core::CommandRegistry& registry);

} // namespace zorva::skills
