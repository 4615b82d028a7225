#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/build_profile.h"
#include "core/result.h"

namespace zorva::config {

enum class OriginKind { Local, Remote };

struct CommandGrant {
    OriginKind origin = OriginKind::Local;
    std::vector<std::string> window_labels; // globs; "*" stands for any run of characters
    std::vector<std::string> webview_labels; // globs
    std::optional<int> scope_id;
};

// URL patterns of a scoped call: "<scheme>://<host>[:<port>]/<path glob>" for the HTTP client,
// plain globs over the whole address for the opener.
struct CommandScope {
    std::vector<std::string> allowed_urls;
    std::vector<std::string> denied_urls;
};
using GlobalScope = CommandScope;

struct PermissionTable {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
    std::map<int, CommandScope> command_scopes;
    std::map<std::string, GlobalScope, std::less<>> global_scopes;
    bool app_defines_own_permission = true;
};

// The scope ids of the five HTTP client calls, in id order.
inline constexpr std::string_view http_scoped_calls[] = { "plugin:http|fetch", "plugin:http|fetch_cancel",
    "plugin:http|fetch_send", "plugin:http|fetch_read_body", "plugin:http|fetch_cancel_body" };

// The shell's own call that fetches an IPC channel's data; it passes without a grant.
inline constexpr std::string_view channel_fetch_command = "plugin:__channel|fetch";

// Builds the table: the application commands and 125 plug-in calls, each with one grant for local pages
// in the windows "main", "main-*" and "recall-capture"; HTTP scopes from the profile's two
// catalogue origins plus `extra_http_origins` (a loopback fixture in tests); the opener's scope.
PermissionTable build_permission_table(
    const BuildProfile& profile, const std::vector<std::string>& extra_http_origins = {});

// Whether `pattern` matches all of `text`; "*" (and "**") stand for any run of characters.
bool glob_matches(std::string_view pattern, std::string_view text);

// Whether the page's address lies on the application's own origin: scheme, host and port all
// equal, never a prefix.
bool is_local_origin(std::string_view page_url);

// What a request may go on with. `grants` is empty only for the exempt channel call.
struct AccessGrant {
    std::vector<const CommandGrant*> grants;
    const CommandScope* scope = nullptr; // the first grant's command scope, when it has one
    const GlobalScope* global_scope = nullptr; // the plug-in's global scope, when it has one
};

// The permission check of one request, before any handler runs. Fails with
// "Command {cmd} not allowed by ACL".
core::Result<AccessGrant> check_access(const PermissionTable& table, std::string_view command,
    std::string_view window_label, std::string_view webview_label, std::string_view page_url);

// The HTTP client's check of the address it is asked to fetch. Fails with
// "url not allowed on the configured scope: <url>".
core::Result<void> check_http_scope(const CommandScope& scope, std::string_view url);

// The opener's check of an address it is asked to open. Fails with "Not allowed to open url <url>".
core::Result<void> check_opener_url(const GlobalScope& scope, std::string_view url);

} // namespace zorva::config
