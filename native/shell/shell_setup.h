#pragma once

// What the application shell is built from, collected by start-up (and by the tests and
// benchmarks that build a shell of their own) in one value.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/default_icon.h"
#include "config/permissions.h"
#include "config/scheme_types.h"
#include "config/window_config.h"
#include "shell/ipc_router.h"
#include "shell/plugin.h"

namespace zorva::shell {

using SchemeHandler = std::function<config::SchemeResponse(const config::SchemeRequest&)>;
// A scheme handler that also reads the request's body (benchmarks and tests).
using BodySchemeHandler
    = std::function<config::SchemeResponse(const config::SchemeRequest&, std::string_view body)>;

// The plug-ins' set-ups in the order the page's calls find them.
class PluginFactories {
public:
    // A plug-in whose name is already listed replaces the earlier one, which leaves its place and
    // the new one goes to the end.
    PluginFactories& add(std::string name, PluginFactory factory);
    std::vector<std::string> names() const;
    std::vector<std::pair<std::string, PluginFactory>>& entries() { return m_entries; }

private:
    std::vector<std::pair<std::string, PluginFactory>> m_entries;
};

struct ShellSetup {
    // The main window; its label is the main label everywhere in the shell.
    config::WindowConfig main_window;
    config::PermissionTable permissions;
    SchemeHandler serve_app; // app://localhost/...
    SchemeHandler serve_asset; // asset://localhost/<percent-encoded path>
    std::filesystem::path web_data_directory; // the main window's persistent browsing data
    std::filesystem::path web_cache_directory;
    config::WindowIcon icon; // the main window's icon; none when empty
    bool automation = false; // let WebKitWebDriver drive the main web view
    std::optional<std::string> start_url; // tests: load this instead of the window's url
    std::map<std::string, BodySchemeHandler> extra_schemes; // benchmarks: more schemes on the app's context
    // The application's dispatcher. The application's state is already in the AppContext the
    // shell is built with; the shell adds only what it implements itself.
    InvokeHandler invoke;
    // Made when the shell is built, after the shell's own plug-ins.
    PluginFactories plugins;
};

} // namespace zorva::shell
