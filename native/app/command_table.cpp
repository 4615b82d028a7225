/*
 * Assembles the application without a window: the constructor makes the context from the paths,
 * puts the system state into it, then passes one registry through the eight command families.
 */
#include "app/command_table.h"

#include "browser/browser_commands.h"
#include "conversations/conversations_commands.h"
#include "files/files_commands.h"
#include "products/products_commands.h"
#include "settings/settings_commands.h"
#include "skills/skills_commands.h"
#include "stores/stores_commands.h"
#include "system/system_commands.h"

namespace zorva::app {

void register_all_commands(core::CommandRegistry& registry)
{
    settings::register_settings_commands(registry);
    products::register_products_commands(registry);
    conversations::register_conversations_commands(registry);
    skills::register_skills_commands(registry);
    files::register_files_commands(registry);
    stores::register_stores_commands(registry);
    system::register_system_commands(registry);
    browser::register_browser_commands(registry);
}

void provide_app_state(core::AppContext& app)
{
    system::provide_system_state(app);
}

Application::Application(core::AppPaths paths)
    : context(std::move(paths))
{
    // Both members are already constructed when this body runs, and the state goes in before the
    // registry holds any command that could use it.
    provide_app_state(context);
    register_all_commands(registry);
}

} // namespace zorva::app
