#pragma once

#include "core/app_context.h"
#include "core/registry.h"

namespace zorva::app {

// Registers every command family's commands: the whole command table of the application.
void register_all_commands(core::CommandRegistry& registry);

// Puts the application's managed state (the terminal session) into the context. Start-up and
// zorva-invoke call it once on the main loop, before any command runs.
void provide_app_state(core::AppContext& app);

} // namespace zorva::app
