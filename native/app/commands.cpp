/*
 * Fills the given registry with the configuration commands first, then the stores commands.
 */
#include "app/commands.h"

#include "app/config_commands.h"
#include "stores/stores_commands.h"

namespace zorva::app {

void register_all_commands(core::CommandRegistry& registry)
{
    register_config_commands(registry);
    stores::register_stores_commands(registry);
}

} // namespace zorva::app
