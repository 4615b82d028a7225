// Kept apart from test_config because it links the whole command table (zorva_app).
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "config/permission_names.h"

namespace zorva::config {
namespace {

TEST(CommandNames, TheTableGrantsExactlyTheRegisteredCommands)
{
    core::CommandRegistry registry;
    app::register_all_commands(registry);
    const auto& granted = application_command_names();
    EXPECT_EQ(registry.names(), std::vector<std::string>(granted.begin(), granted.end()));
    for (const auto* name : { "fs_image_thumbnail", "fs_image_thumbnails_batch", "system_get_network_snapshot" }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(registry.is_async(name));
    }
}

} // namespace
} // namespace zorva::config
