#pragma once

#include "core/registry.h"

namespace zorva::browser {

// The 13 commands of the embedded browser pages and the cookie bridge.
void register_browser_commands(core::CommandRegistry& registry);

} // namespace zorva::browser
