#pragma once

#include <string>
#include <vector>

namespace zorva::config {

// The commands that the application's own permission grants, in byte order. The command
// registry must register exactly these names.
const std::vector<std::string>& application_command_names();

// The calls granted to the page for one plug-in ("plugin:<plugin>|<call>").
struct PluginCalls {
    std::string plugin;
    std::vector<std::string> calls;
};

// The plug-in calls granted to the page, by plug-in. The app plug-in's "shell_version" is the
// query of the shell's own version.
const std::vector<PluginCalls>& plugin_calls();

} // namespace zorva::config
