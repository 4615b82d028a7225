#pragma once

#include "core/registry.h"

namespace zorva::settings {

// The configuration and storage-root commands.
void register_settings_commands(core::CommandRegistry& registry);

} // namespace zorva::settings
