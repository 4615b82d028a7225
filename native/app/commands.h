#pragma once

#include "core/registry.h"

namespace zorva::app {

// Registers every command family's commands: the whole command table of the application.
void register_all_commands(core::CommandRegistry& registry);

} // namespace zorva::app
