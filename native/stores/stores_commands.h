#pragma once

#include "core/registry.h"

namespace zorva::stores {

// The browser and workspace data stores' 37 commands.
void register_stores_commands(core::CommandRegistry& registry);

} // namespace zorva::stores
