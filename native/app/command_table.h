#pragma once

#include "core/app_context.h"
#include "core/registry.h"

namespace zorva::app {

// Registers every command family's commands: the whole command table of the application.
void register_all_commands(core::CommandRegistry& registry);

// Puts the application's managed state (the terminal session) into the context.
void provide_app_state(core::AppContext& app);

// The application without its window: the context with its managed state, and the whole command
// table. Start-up and zorva-invoke make it the same way, on the main loop, before any command runs;
// the shell then adds what it implements itself (the window control, the embedded views).
struct Application {
    explicit Application(core::AppPaths paths);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    core::AppContext context;
    core::CommandRegistry registry;
};

} // namespace zorva::app
