/*
 * Gathers the registrations of the separate stores behind one call, so a new store in this group
 * has to be added to the list here.
 */
#include "stores/stores_commands.h"

#include "stores/autofill_store.h"
#include "stores/browsing_data.h"
#include "stores/cache_store.h"
#include "stores/history_store.h"
#include "stores/text_stores.h"

namespace zorva::stores {

void register_stores_commands(core::CommandRegistry& registry)
{
    register_history_commands(registry);
    register_text_store_commands(registry);
    register_cache_commands(registry);
    register_autofill_commands(registry);
    register_browsing_data_commands(registry);
}

} // namespace zorva::stores
