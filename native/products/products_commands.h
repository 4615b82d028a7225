#pragma once

#include "core/registry.h"

namespace zorva::products {

// The 24 product commands: registry, metadata, listings, file operations, stars and pins.
void register_products_commands(core::CommandRegistry& registry);

} // namespace zorva::products
