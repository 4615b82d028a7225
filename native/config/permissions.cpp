/*
 * Decides which commands a page may call and which addresses those calls may reach.
 * build_permission_table makes the table; check_access looks a command up by name, page origin and
 * labels, and returns pointers into that table, so the table must outlive the AccessGrant. The
 * scopes found there are what check_http_scope and check_opener_url test an address against, and
 * in both a denied pattern wins over an allowed one.
 */
#include "config/permissions.h"

#include <algorithm>

#include <fmt/format.h>

#include "config/permission_names.h"
#include "config/security_policy.h"
#include "config/url.h"

namespace zorva::config {

namespace {
// Without a scope id, the grant gives check_access no command scope to hand on.
CommandGrant local_grant(std::optional<int> scope_id = std::nullopt)
{
    return CommandGrant { OriginKind::Local, { "main", "main-*", "recall-capture" }, {}, scope_id };
}

bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view text)
{
    return std::any_of(
        patterns.begin(), patterns.end(), [&](const std::string& p) { return glob_matches(p, text); });
}

// Characters on which URL parsers disagree (a backslash read as a slash or not, spaces and
// controls dropped or kept). An address holding one is never matched, so that the host we
// check is the host the client connects to.
bool has_ambiguous_characters(std::string_view url)
{
    return std::any_of(url.begin(), url.end(), [](char c) {
        // As a signed char, a byte from 0x80 up would be negative and pass for a control
        // character.
        auto byte = static_cast<unsigned char>(c);
        return c == '\\' || byte <= 0x20 || byte == 0x7F;
    });
}

// Lets an address that spells out its scheme's default port equal one that leaves the port out.
std::string effective_port(const ParsedUrl& url)
{
    return url.port.empty() ? std::string(default_port(url.scheme)) : url.port;
}

// The path as the HTTP client sends it: "." and ".." segments resolved as RFC 3986 (5.2.4) does, so
// that "/api/../secret" is matched as the "/secret" it reaches.
std::string without_dot_segments(std::string_view input)
{
    std::string output;
    // An output without a slash is emptied, so ".." cannot climb above the root.
    auto drop_last_segment = [&output] {
        std::size_t slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    // For "/a/b/../c" the output grows to "/a/b"; then "/../" drops "/b" and leaves "/c" as input,
    // which gives "/a/c". Each removal keeps the slash that begins the next segment.
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./") || input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../")) {
            input.remove_prefix(3);
            drop_last_segment();
        } else if (input == "/..") {
            input = "/";
            drop_last_segment();
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The search starts at 1 because a leading slash belongs to the segment being copied.
            std::size_t end = input.find('/', 1);
            std::string_view segment = input.substr(0, end);
            output += segment;
            input.remove_prefix(segment.size());
        }
    }
    return output;
}

bool url_pattern_matches(std::string_view pattern, std::string_view url)
{
    auto wanted = parse_url(pattern);
    auto given = parse_url(url);
    // The raw text is scanned for ambiguous characters, not the parsed parts. An address refused
    // here matches no allowed pattern either, so check_http_scope turns it down.
    if (!wanted || !given || !given->has_authority || given->has_user_info || has_ambiguous_characters(url))
        return false;
    // Only the path is a wildcard match; a "*" in a pattern's host is compared as a plain
    // character.
    if (wanted->scheme != given->scheme || wanted->host != given->host
        || effective_port(*wanted) != effective_port(*given))
        return false;
    std::string path = given->path.empty() ? "/" : without_dot_segments(given->path);
    return glob_matches(wanted->path, path);
}
}

bool glob_matches(std::string_view pattern, std::string_view text)
{
    // Iterative wildcard match with one backtrack point: linear for patterns with one star.
    std::size_t p = 0, t = 0;
    // star is the pattern position just after the last star, and resume is where the text after
    // that star's share begins.
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // A run of stars counts as one, so "**" means the same as "*", and both match across
            // "/".
            while (p < pattern.size() && pattern[p] == '*')
                ++p;
            star = p;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one more character. For "*ab" on "aab", the "b"
            // fails against the second "a", so matching restarts from there and succeeds.
            p = star;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool is_local_origin(std::string_view page_url)
{
    auto url = parse_url(page_url);
    // Parsed once and then read without a check, so app_origin must be a valid address.
    static const auto own = parse_url(app_origin);
    return url && url->has_authority && !url->has_user_info && url->scheme == own->scheme
        && url->host == own->host && url->port == own->port;
}

PermissionTable build_permission_table(
    const BuildProfile& profile, const std::vector<std::string>& extra_http_origins)
{
    PermissionTable table;
    for (const auto& name : application_command_names())
        table.allowed.emplace(name, std::vector<CommandGrant> { local_grant() });
    for (const auto& plugin : plugin_calls()) {
        for (const auto& call : plugin.calls)
            table.allowed.emplace(fmt::format("plugin:{}|{}", plugin.plugin, call),
                std::vector<CommandGrant> { local_grant() });
    }

    CommandScope http_scope;
    std::vector<std::string> origins = { profile.polymarket_gamma_origin, profile.polymarket_data_origin };
    origins.insert(origins.end(), extra_http_origins.begin(), extra_http_origins.end());
    for (auto origin : origins) {
        if (origin.empty())
            continue;
        while (!origin.empty() && origin.back() == '/')
            origin.pop_back();
        http_scope.allowed_urls.push_back(origin + "/**");
    }
    int id = 1;
    for (auto call : http_scoped_calls) {
        table.command_scopes.emplace(id, http_scope);
        // Assignment replaces an unscoped grant that the loops above may have stored under this
        // name. With emplace the old grant would stay, and the call would carry no address scope.
        table.allowed[std::string(call)] = { local_grant(id) };
        ++id;
    }

    table.global_scopes.emplace(
        "opener", GlobalScope { { "mailto:*", "tel:*", "http://*", "https://*" }, {} });
    return table;
}

core::Result<AccessGrant> check_access(const PermissionTable& table, std::string_view command,
    std::string_view window_label, std::string_view webview_label, std::string_view page_url)
{
    // Answered before the table is read, with no grants and no scopes, whatever the page or
    // window.
    if (command == channel_fetch_command)
        return AccessGrant {};
    const auto refused = [&] { return core::fail("Command {} not allowed by ACL", command); };
    OriginKind origin = is_local_origin(page_url) ? OriginKind::Local : OriginKind::Remote;
    AccessGrant access;
    if (table.denied.find(command) == table.denied.end()) {
        if (auto found = table.allowed.find(command); found != table.allowed.end()) {
            for (const auto& grant : found->second) {
                if (grant.origin != origin)
                    continue;
                // Either label is enough. The pointer refers to the grant inside the table.
                if (any_glob_matches(grant.window_labels, window_label)
                    || any_glob_matches(grant.webview_labels, webview_label))
                    access.grants.push_back(&grant);
            }
        }
    }
    // The one case that passes without a grant is a local page calling a command outside the
    // plug-ins while the application defines no permission of its own.
    bool check_applies
        = command.starts_with("plugin:") || table.app_defines_own_permission || origin == OriginKind::Remote;
    if (check_applies && access.grants.empty())
        return refused();

    // The first matching grant whose scope id is in the table decides; scopes of later grants are
    // not merged in. If none has one, the scope stays unset.
    for (const auto* grant : access.grants) {
        if (grant->scope_id) {
            auto scope = table.command_scopes.find(*grant->scope_id);
            if (scope != table.command_scopes.end()) {
                access.scope = &scope->second;
                break;
            }
        }
    }
    constexpr std::string_view plugin_prefix = "plugin:";
    if (command.starts_with(plugin_prefix)) {
        std::string_view plugin = command.substr(plugin_prefix.size());
        // "plugin:opener|open" gives "opener". Without a "|", the whole rest is taken as the
        // plug-in's name.
        plugin = plugin.substr(0, plugin.find('|'));
        auto global = table.global_scopes.find(plugin);
        if (global != table.global_scopes.end())
            access.global_scope = &global->second;
    }
    return access;
}

core::Result<void> check_http_scope(const CommandScope& scope, std::string_view url)
{
    const auto matches = [&](const std::vector<std::string>& patterns) {
        return std::any_of(patterns.begin(), patterns.end(),
            [&](const std::string& p) { return url_pattern_matches(p, url); });
    };
    // An empty allowed list refuses every address.
    if (matches(scope.denied_urls) || !matches(scope.allowed_urls))
        return core::fail("url not allowed on the configured scope: {}", url);
    return core::success();
}

core::Result<void> check_opener_url(const GlobalScope& scope, std::string_view url)
{
    if (any_glob_matches(scope.denied_urls, url) || !any_glob_matches(scope.allowed_urls, url))
        return core::fail("Not allowed to open url {}", url);
    return core::success();
}

} // namespace zorva::config
