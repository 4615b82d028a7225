#pragma once

#include "core/app_context.h"
#include "core/registry.h"

namespace zorva::system {

// The 25 system-service commands: terminal session, full screen, volume, figures, network
// snapshot, avatars and workspace API keys.
void register_system_commands(core::CommandRegistry& registry);

// Puts the empty TerminalSessionState into the context. Start-up and zorva-invoke call it once on
// the main loop before any command runs; the terminal commands answer an error without it.
void provide_system_state(core::AppContext& app);

} // namespace zorva::system
