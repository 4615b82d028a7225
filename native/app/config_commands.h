#pragma once

#include "core/registry.h"

namespace zorva::app {

// The configuration and storage-root commands.
void register_config_commands(core::CommandRegistry& registry);

} // namespace zorva::app
