/*
 * Checks who may call which command and which URLs a permitted call may use. A table built from a
 * profile maps each command to its grants; check_access compares a caller's window and page origin
 * with them and hands back the scopes that belong to the call. check_http_scope and
 * check_opener_url then test a concrete URL against such a scope, with glob patterns underneath.
 * Most tests share one table that is built once and never changed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "config/permission_names.h"
#include "config/permissions.h"
#include "support/fixture.h"
#include "support/result_checks.h"

namespace zorva::config {
namespace {

// Built on first use and returned by reference, so repeated calls give the same object. The scope
// tests rely on this when they compare addresses inside the table.
const PermissionTable& table()
{
    static const PermissionTable built = build_permission_table(testing::local_profile());
    return built;
}

TEST(PermissionTable, HoldsTheApplicationCommandsAndThePluginCalls)
{
    const auto& names = application_command_names();
    // The names must stay in sorted order, so a new command goes into its place and not at the
    // end.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // A set drops repeated names, so equal sizes mean that no command is listed twice.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    std::size_t plugin_total = 0;
    for (const auto& plugin : plugin_calls())
        plugin_total += plugin.calls.size();
    EXPECT_EQ(plugin_total, 126u);
    EXPECT_EQ(table().allowed.size(), 279u);
    for (const auto& [name, grants] : table().allowed) {
        SCOPED_TRACE(name);
        // One grant per command is required before the first is looked at: it is for local pages
        // and names the same three window patterns for all commands.
        ASSERT_EQ(grants.size(), 1u);
        EXPECT_EQ(grants[0].origin, OriginKind::Local);
        EXPECT_EQ(grants[0].window_labels, (std::vector<std::string> { "main", "main-*", "recall-capture" }));
    }
}

TEST(AccessCheck, AdmitsOnlyLocalPagesInTheGrantedWindows)
{
    struct Case {
        std::string_view command;
        std::string_view window;
        std::string_view url;
        bool allowed;
    };
    const Case cases[] = {
        { "config_get_storage_path", "main", "app://localhost/index.html", true },
        { "config_get_storage_path", "main", "app://localhost", true },
        { "config_get_storage_path", "main-", "app://localhost/", true },
        { "config_get_storage_path", "main-recall", "app://localhost/?recallWindow=1", true },
        { "config_get_storage_path", "recall-capture", "app://localhost/", true },
        { "config_get_storage_path", "mainx", "app://localhost/", false }, // no hyphen
        { "config_get_storage_path", "browser-1", "app://localhost/", false },
        { "config_get_storage_path", "recall-capture-2", "app://localhost/", false },
        { "config_get_storage_path", "", "app://localhost/", false },
        // Look-alike origins in the main window.
        { "config_get_storage_path", "main", "app://localhost.evil/index.html", false },
        { "config_get_storage_path", "main", "app://localhost:8080/", false },
        { "config_get_storage_path", "main", "app://user@localhost/", false },
        { "config_get_storage_path", "main", "http://localhost/", false },
        { "config_get_storage_path", "main", "https://localhost/", false },
        { "config_get_storage_path", "main", "app://127.0.0.1/", false },
        { "config_get_storage_path", "main", "asset://localhost/", false },
        { "config_get_storage_path", "main", "https://example.com/app://localhost/", false },
        { "config_get_storage_path", "main", "", false },
        { "plugin:window|minimize", "main", "https://example.com/", false }, // a remote page in "main"
        // Names: exact and case-sensitive; ungranted plug-in calls.
        { "Config_get_storage_path", "main", "app://localhost/", false },
        { "config_get_storage_path ", "main", "app://localhost/", false },
        { "no_such_command", "main", "app://localhost/", false },
        { "plugin:window|set_title", "main", "app://localhost/", false },
        { "plugin:window|set_size", "main", "app://localhost/", false },
        { "plugin:opener|open_path", "main", "app://localhost/", false },
        { "plugin:window|start_resize_dragging", "main", "app://localhost/", true },
        { "plugin:window|toggle_maximize", "main-2", "app://localhost/", true },
        { "plugin:window|hold_close", "main", "app://localhost/", true },
        { "plugin:http|fetch", "main", "app://localhost/", true },
        { "plugin:app|shell_version", "main", "app://localhost/", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} / {} / {}", c.command, c.window, c.url));
        // The fourth argument stays empty here, so the admitted cases pass on the window label in
        // the third.
        auto access = check_access(table(), c.command, c.window, "", c.url);
        EXPECT_EQ(access.ok(), c.allowed);
        if (!access.ok()) {
            // The text is the same whether the command is unknown, the window does not match or
            // the page is remote, so the caller does not learn which check failed.
            EXPECT_EQ(access.error().text, fmt::format("Command {} not allowed by ACL", c.command));
        }
    }
}

TEST(AccessCheck, HandsScopedCallsTheirScopes)
{
    auto fetch = check_access(table(), "plugin:http|fetch_read_body", "main", "main", "app://localhost/");
    ASSERT_OK(fetch);
    // The scope is a pointer into the table and not a copy, so it is usable only as long as the
    // table lives.
    EXPECT_EQ(fetch.value().scope, &table().command_scopes.at(4));
    auto opener = check_access(table(), "plugin:opener|open_url", "main", "main", "app://localhost/");
    ASSERT_OK(opener);
    // Opening a URL has no scope of its own, only the one shared by the whole plug-in. Callers
    // have to expect a null command scope.
    EXPECT_EQ(opener.value().global_scope, &table().global_scopes.at("opener"));
    EXPECT_EQ(opener.value().scope, nullptr);
}

TEST(AccessCheck, ChannelFetchPassesWithoutAGrant)
{
    // An ordinary command would be refused twice over here, for the window "browser-1" and for the
    // remote page. This one command is let through before either matters.
    EXPECT_OK(
        check_access(table(), channel_fetch_command, "browser-1", "browser-1", "https://example.com/"));
}

TEST(HttpScope, AdmitsHttpsOnTheTwoCatalogueHostsOnly)
{
    const CommandScope& scope = table().command_scopes.at(1);
    struct Case {
        std::string_view url;
        bool allowed;
    };
    // The decision rests on the parsed scheme, host and port, not on the text. Letter case in the
    // host does not matter, and port 443 equals no port for https, while 8443 does not. Text
    // before "@" is a user name, so the host there is evil.com; a backslash ends the host like a
    // slash, so that is also the host in the next case.
    const Case cases[] = {
        { "https://gamma-api.polymarket.com/events?limit=20", true },
        { "https://gamma-api.polymarket.com", true },
        { "https://GAMMA-API.polymarket.com/markets", true },
        { "https://gamma-api.polymarket.com:443/markets", true },
        { "https://data-api.polymarket.com/trades", true },
        { "http://gamma-api.polymarket.com/events", false },
        { "https://gamma-api.polymarket.com:8443/events", false },
        { "https://gamma-api.polymarket.com.evil.com/events", false },
        { "https://evil.com/gamma-api.polymarket.com/", false },
        { "https://gamma-api.polymarket.com@evil.com/", false },
        { "https://evil.com\\@gamma-api.polymarket.com/", false },
        { "https://polymarket.com/", false },
        { "wss://gamma-api.polymarket.com/", false },
        { "not a url", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto checked = check_http_scope(scope, c.url);
        EXPECT_EQ(checked.ok(), c.allowed);
        if (!checked.ok()) {
            EXPECT_EQ(
                checked.error().text, fmt::format("url not allowed on the configured scope: {}", c.url));
        }
    }
}

// A pattern that admits one path only must not be left through dot segments, which the HTTP client
// resolves before it sends.
TEST(HttpScope, DotSegmentsAreResolvedBeforeThePathIsMatched)
{
    const CommandScope scope { { "https://data.example.org/api/**" }, {} };
    struct Case {
        std::string_view url;
        bool allowed;
    };
    // The pattern is matched against the resolved path: "/api/x/../trades" becomes "/api/trades",
    // but "/api/x/../../secret" becomes "/secret" and leaves the permitted folder. A ".." at the
    // root stays at the root, which is why "/./api/../../api/trades" is still admitted. The query
    // is not part of the path, so "/api/" after the question mark does not help.
    const Case cases[] = {
        { "https://data.example.org/api/trades", true },
        { "https://data.example.org/api/./trades", true },
        { "https://data.example.org/api/x/../trades", true },
        { "https://data.example.org/api/../secret", false },
        { "https://data.example.org/api/x/../../secret", false },
        { "https://data.example.org/api/..", false },
        { "https://data.example.org/./api/../../api/trades", true },
        { "https://data.example.org/secret?/api/../x", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(check_http_scope(scope, c.url).ok(), c.allowed);
    }
}

TEST(HttpScope, FollowsTheProfileAndTakesALoopbackFixture)
{
    auto profile = testing::local_profile();
    // The profile is a local copy, so changing its origin does not reach the shared table.
    profile.polymarket_gamma_origin = "http://127.0.0.1:54380";
    // The second argument adds origins on top of those from the profile. Plain http is admitted
    // for both, as the given origins name it themselves.
    auto test_table = build_permission_table(profile, { "http://127.0.0.1:9999" });
    const CommandScope& scope = test_table.command_scopes.at(5);
    EXPECT_OK(check_http_scope(scope, "http://127.0.0.1:54380/events"));
    EXPECT_OK(check_http_scope(scope, "http://127.0.0.1:9999/x"));
    // The port belongs to the origin: 54380 is admitted and 54381 is not. The usual host is
    // refused as well, because the profile's origin replaces it and is not added to it.
    EXPECT_FALSE(check_http_scope(scope, "http://127.0.0.1:54381/events").ok());
    EXPECT_FALSE(check_http_scope(scope, "https://gamma-api.polymarket.com/events").ok());
}

TEST(OpenerScope, OpensWebMailAndPhoneAddressesOnly)
{
    const GlobalScope& scope = table().global_scopes.at("opener");
    struct Case {
        std::string_view url;
        bool allowed;
    };
    // The scheme decides: web, mail and phone addresses pass with any target. A bare path or an
    // empty text has no scheme and is refused, which keeps local files and programs from being
    // opened this way.
    const Case cases[] = {
        { "https://whop.com/checkout/plan_1", true },
        { "http://example.com", true },
        { "mailto:someone@example.com", true },
        { "tel:+15551234", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://example.com/", false },
        { "/usr/bin/xterm", false },
        { "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto checked = check_opener_url(scope, c.url);
        EXPECT_EQ(checked.ok(), c.allowed);
        if (!checked.ok()) {
            EXPECT_EQ(checked.error().text, fmt::format("Not allowed to open url {}", c.url));
        }
    }
}

TEST(Glob, StarMatchesAnyRun)
{
    struct Case {
        std::string_view pattern;
        std::string_view text;
        bool matches;
    };
    // A pattern has to cover the whole text, so "main" does not match "main2". A star may match
    // nothing or run past a later candidate: in "aXbYbZc" the second star can take "YbZ" to reach
    // the final "c", whereas "aXbYbZ" has no "c" left to end on.
    const Case cases[] = {
        { "main-*", "main-", true },
        { "main-*", "main-a-b", true },
        { "main-*", "main", false },
        { "main", "main2", false },
        { "a*b*c", "aXbYbZc", true },
        { "a*b*c", "aXbYbZ", false },
        { "**", "", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} ~ {}", c.pattern, c.text));
        EXPECT_EQ(glob_matches(c.pattern, c.text), c.matches);
    }
}

} // namespace
} // namespace zorva::config
