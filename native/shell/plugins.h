#pragma once

// The plug-ins that need no GTK: events, the HTTP client and the opener.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/permissions.h"
#include "shell/event_hub.h"
#include "shell/http_client.h"
#include "shell/plugin.h"

namespace zorva::shell {

// "plugin:event|listen", "unlisten", "emit", "emit_to" over the shell's hub. `deliver` sends one
// event to the pages (to every listener, or to those of a label).
std::unique_ptr<Plugin> make_event_plugin(core::AppContext& app, EventHub& hub,
    std::function<void(std::string event, core::JsonValue payload, std::optional<std::string> label)>
        deliver);

// "plugin:http|fetch" and its family. The address of each request, and of every redirect it
// follows, must pass the scope that the capability table gives the call.
std::unique_ptr<Plugin> make_http_plugin(
    PluginHost& host, const config::PermissionTable& table, std::filesystem::path cookie_jar);

// "plugin:opener|open_url" and "reveal_item_in_dir", through `gio open` (else `xdg-open`). Opening
// an address fails with the opener's reason when it could not be opened.
std::unique_ptr<Plugin> make_opener_plugin(core::AppContext& app, const config::PermissionTable& table);

// The argument vector that opens an address or a folder with the desktop's default handler.
std::vector<std::string> open_command(std::string_view target);
// Starts a program without a shell and without waiting for it; fails with the system's text.
core::Result<void> spawn_detached(const std::vector<std::string>& argv);

} // namespace zorva::shell
