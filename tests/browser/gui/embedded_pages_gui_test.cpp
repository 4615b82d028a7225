/*
 * Drives real WebKit pages inside one shared shell and checks what the embedded browser commands
 * answer and which events reach the main page. A test first puts its pages on the loopback server,
 * then opens a view and waits for the load. Event tests start a listener on the main page, act in
 * the embedded page, and then poll the list the listener fills. The shell and its main page serve
 * all the tests of the process, so collected events stay in that list from one test to the next.
 * Each test therefore closes the views it opened and matches events by its own addresses.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "browser/gui/support/browser_shell.h"
#include "gui/support/page_wait.h"
#include "support/result_checks.h"

namespace zorva::tests {
namespace {

// A macro, because GTEST_SKIP returns from the function it stands in, and that must be the test
// itself. It also declares `gui` in the test's scope, so it cannot be wrapped in a block of its
// own.
#define REQUIRE_SHELL()                                                                                      \
    BrowserShell* gui = BrowserShell::get();                                                                 \
    if (!gui)                                                                                                \
        GTEST_SKIP() << "no display: run under xvfb-run";

// The text is a function body, so a value comes back only through `return`, and `await` may be
// used in it.
core::JsonValue run(BrowserShell& gui, const std::string& body, const std::string& label = "main")
{
    return page_value(gui.shell(), label, body);
}

// Title and body go into the markup unescaped, so the caller passes text that is already valid
// HTML.
std::string html(const std::string& title, const std::string& body = "")
{
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>"
        + body + "</body></html>";
}

// Both conditions are needed: the address can change while the document is still loading, and a
// view that is not loading may still show the previous page. The address is matched by substring,
// so a path such as /nav.html is enough. It returns at once when the page is already there.
bool load_finished(BrowserShell& gui, const std::string& label, const std::string& url_part)
{
    return gui.run_until([&] {
        auto url = gui.shell().url(label);
        return url.ok() && url.value().find(url_part) != std::string::npos
            && !webkit_web_view_is_loading(gui.shell().view(label));
    });
}

// A web view with a data folder of its own, as the embedded browser makes them.
void open_embedded(BrowserShell& gui, const std::string& label, const std::string& path)
{
    // The answer is "ok " followed by a JSON string, so three characters are cut off and the rest
    // is parsed: ok "/tmp/a" gives /tmp/a. The folder must be known before the view is created, as
    // it is one of the creation options.
    std::string answer = gui.call("browser_embedded_webview_user_data_folder",
        { { "workspacePath", (gui.folder() / "workspace").string() }, { "label", label } });
    ASSERT_EQ(answer.substr(0, 3), "ok ");
    std::string folder = core::parse_json(answer.substr(3)).value().get<std::string>();
    shell::ChildWebviewOptions options;
    options.label = label;
    options.url = gui.server().origin() + path;
    options.bounds = { 0, 0, 400, 300 };
    options.data_directory = folder;
    ASSERT_OK(gui.shell().create_webview(options));
    ASSERT_TRUE(load_finished(gui, label, path));
}

// The main page collects the events it is sent.
void listen_on_main_page(BrowserShell& gui, const std::string& event)
{
    // An existing list is kept, so a second listener adds to the events already collected. The
    // script awaits the listen call before it returns, so an event caused after this function is
    // not missed.
    run(gui,
        "window.__seen = window.__seen || [];"
        "const handler = window.__ZORVA__.transformCallback((message) => window.__seen.push({ event: "
        "message.event, payload: message.payload }));"
        "await window.__ZORVA__.invoke('plugin:event|listen', { event: "
            + core::json_quote(event)
            + ", target: { kind: 'Any' }, handler });"
              "return true;");
}

core::JsonValue seen(BrowserShell& gui)
{
    return run(gui, "return window.__seen || [];");
}

// Every poll fetches the whole list again, so an event that came before this call counts as well.
// For that reason `matches` has to name something specific to the step under test, such as its
// address.
bool saw(BrowserShell& gui, const std::function<bool(const core::JsonValue&)>& matches)
{
    return gui.run_until(
        [&] {
            for (const auto& item : seen(gui))
                if (matches(item))
                    return true;
            return false;
        },
        std::chrono::seconds(10));
}

TEST(EmbeddedPagesGui, NavigationReportsCarryTheViewsOwnAddress)
{
    REQUIRE_SHELL();
    gui->server().set("/nav.html", { 200, "text/html", html("Nav page"), "" });
    open_embedded(*gui, "browser-nav", "/nav.html");
    // The listener goes first: the page has already loaded by the time the handler is registered,
    // so its report may follow that call directly.
    listen_on_main_page(*gui, "browser-embed-nav");
    ASSERT_EQ(
        gui->call("browser_embed_register_new_window_handler", { { "label", "browser-nav" } }), "ok null");

    std::string origin = gui->server().origin();
    EXPECT_TRUE(saw(*gui, [&](const core::JsonValue& item) {
        return item["event"] == "browser-embed-nav" && item["payload"]["webviewLabel"] == "browser-nav"
            && item["payload"]["url"] == origin + "/nav.html" && item["payload"]["title"] == "Nav page";
    })) << seen(*gui).dump();

    // A history change reports at once.
    run(*gui, "history.pushState({}, '', '/pushed?x=1'); return true;", "browser-nav");
    // The pushed path resolves against the page's origin, and no document is loaded for it. The
    // report must therefore come from the history change itself.
    EXPECT_TRUE(saw(*gui, [&](const core::JsonValue& item) {
        return item["payload"]["url"] == origin + "/pushed?x=1";
    })) << seen(*gui).dump();

    // The page's own scripts may post a report, but it names only where the page really is.
    auto posted = run(*gui,
        "chrome.webview.postMessage('https://bank.test/' + String.fromCharCode(1) + 'Bank');"
        "return [typeof window.__ZORVA__, typeof chrome.webview.postMessage];",
        "browser-nav");
    // The embedded page has no __ZORVA__ object, so it cannot call the application as the main
    // page does, but it does have a postMessage function.
    EXPECT_EQ(posted, core::JsonValue::parse(R"(["undefined","function"])"));
    // The condition is never true, so this is a fixed wait of 1.2 seconds. An event that must not
    // come cannot be polled for; the loop has to run long enough for a wrong one to arrive before
    // the list is checked.
    gui->run_until([] { return false; }, std::chrono::milliseconds(1200));
    for (const auto& item : seen(*gui)) {
        SCOPED_TRACE(item.dump());
        EXPECT_TRUE(item["payload"]["url"].get<std::string>().starts_with(origin));
        EXPECT_NE(item["payload"]["title"], "Bank");
    }

    // A full navigation runs the script again in the new document.
    gui->server().set("/second.html", { 200, "text/html", html("Second page"), "" });
    run(*gui, "location.href = '/second.html'; return true;", "browser-nav");
    EXPECT_TRUE(saw(*gui, [&](const core::JsonValue& item) {
        return item["payload"]["url"] == origin + "/second.html" && item["payload"]["title"] == "Second page";
    })) << seen(*gui).dump();
    // A new document starts with a fresh window object, so the marker can be there only if the
    // script ran again after the navigation.
    EXPECT_EQ(run(*gui, "return window.__ZORVA_EMBED_NAV__;", "browser-nav"), 1);
    EXPECT_OK(gui->shell().close_webview("browser-nav"));
}

TEST(EmbeddedPagesGui, NewWindowRequestsBecomeEventsAndOpenNothing)
{
    REQUIRE_SHELL();
    std::string origin = gui->server().origin();
    gui->server().set("/opener.html",
        { 200, "text/html",
            html("Opener", "<a id=\"blank\" href=\"" + origin + "/target.html\" target=\"_blank\">go</a>"),
            "" });
    open_embedded(*gui, "browser-open", "/opener.html");
    listen_on_main_page(*gui, "browser-embed-new-window");
    ASSERT_EQ(
        gui->call("browser_embed_register_new_window_handler", { { "label", "browser-open" } }), "ok null");
    // Taken after the embedded view was opened, so the list includes it, and any window opened by
    // the requests below would make the later comparison fail.
    auto before = gui->shell().labels();

    // These two go before the popup request, and no event is expected for either. By the time the
    // popup and link events have been seen, a wrong report for them would be in the list too, and
    // the http check below would catch it.
    run(*gui, "window.open('about:blank'); window.open('mailto:a@b.test'); return true;", "browser-open");
    run(*gui, "window.open(" + core::json_quote(origin + "/popup.html") + "); return true;", "browser-open");
    EXPECT_TRUE(saw(*gui, [&](const core::JsonValue& item) {
        return item["event"] == "browser-embed-new-window"
            && item["payload"]["webviewLabel"] == "browser-open"
            && item["payload"]["url"] == origin + "/popup.html";
    })) << seen(*gui).dump();
    // A link with target _blank asks for a new window without window.open, and must end in the
    // same kind of event.
    run(*gui, "document.getElementById('blank').click(); return true;", "browser-open");
    EXPECT_TRUE(saw(*gui, [&](const core::JsonValue& item) {
        return item["payload"]["url"] == origin + "/target.html";
    })) << seen(*gui).dump();
    for (const auto& item : seen(*gui)) {
        SCOPED_TRACE(item.dump());
        EXPECT_TRUE(item["payload"]["url"].get<std::string>().starts_with("http"));
    }
    EXPECT_EQ(gui->shell().labels(), before);
    // The opener must still show its own page: the requests were not turned into navigations of
    // the same view.
    EXPECT_TRUE(load_finished(*gui, "browser-open", "/opener.html"));
    EXPECT_OK(gui->shell().close_webview("browser-open"));
}

TEST(EmbeddedPagesGui, SnapshotAnswersAddressAndTrimmedTitle)
{
    REQUIRE_SHELL();
    gui->server().set("/snap.html", { 200, "text/html", html("  Snap title  "), "" });
    open_embedded(*gui, "browser-snap", "/snap.html");
    std::string url = gui->server().origin() + "/snap.html";
    // The answer is compared as text, so the order of the keys and the lack of spaces count. The
    // title was served with two spaces on both sides.
    EXPECT_EQ(gui->call("browser_embedded_webview_snapshot", { { "webviewLabel", "browser-snap" } }),
        "ok {\"url\":" + core::json_quote(url) + ",\"title\":\"Snap title\"}");
    EXPECT_EQ(gui->call("browser_embedded_webview_url", { { "webviewLabel", "browser-snap" } }),
        "ok " + core::json_quote(url));
    // The page's own scripts cannot change what the probe sees of the built-ins.
    run(*gui, "String.fromCharCode = () => 'x'; document.title = ''; return true;", "browser-snap");
    // An empty title is answered as null, not as an empty string. The address still comes out
    // right although the page has replaced String.fromCharCode.
    EXPECT_EQ(gui->call("browser_embedded_webview_snapshot", { { "webviewLabel", "browser-snap" } }),
        "ok {\"url\":" + core::json_quote(url) + ",\"title\":null}");
    EXPECT_EQ(gui->call("browser_embedded_webview_title", { { "webviewLabel", "Browser-snap" } }), "ok null");
    EXPECT_OK(gui->shell().close_webview("browser-snap"));
}

TEST(EmbeddedPagesGui, CookiesAreListedDeletedAndClearedPerDataFolder)
{
    REQUIRE_SHELL();
    // Three kinds of cookie: `hidden` has a lifetime of 3600 seconds and can outlast its view,
    // while `plain` and `strict` have none and are session cookies. The header lines are given
    // raw, each with its own line end.
    gui->server().set("/cookies.html",
        { 200, "text/html", html("Cookies"),
            "Set-Cookie: plain=1; Path=/\r\n"
            "Set-Cookie: hidden=secret; Path=/; HttpOnly; Max-Age=3600\r\n"
            "Set-Cookie: strict=3; Path=/; SameSite=Strict\r\n" });
    gui->server().set("/plain.html", { 200, "text/html", html("Plain"), "" });
    open_embedded(*gui, "browser-c1", "/cookies.html");
    // The label prefix differs from the first view's on purpose of the count below: both views
    // must be included in embeddedWebviewCount.
    open_embedded(*gui, "bsplit-c2", "/plain.html");

    auto list = [&] {
        std::string answer = gui->call("cookies_get");
        EXPECT_EQ(answer.substr(0, 3), "ok ");
        return core::parse_json(answer.substr(3)).value();
    };
    core::JsonValue listing = list();
    EXPECT_EQ(listing["embeddedWebviewCount"], 2);
    ASSERT_EQ(listing["rows"].size(), 3u) << listing.dump();
    // Keyed by name so that these checks do not depend on the order of the rows.
    std::map<std::string, core::JsonValue> by_name;
    for (const auto& row : listing["rows"])
        by_name[row["name"].get<std::string>()] = row;
    EXPECT_EQ(by_name["hidden"]["httpOnly"], true);
    // The command returns the value of an HttpOnly cookie, which page scripts cannot read.
    EXPECT_EQ(by_name["hidden"]["value"], "secret");
    EXPECT_TRUE(by_name["hidden"]["expiresMs"].is_number_integer());
    // A session cookie has no expiry time, which is shown as null and not as 0.
    EXPECT_TRUE(by_name["plain"]["expiresMs"].is_null());
    EXPECT_EQ(by_name["plain"]["httpOnly"], false);
    EXPECT_EQ(by_name["strict"]["sameSite"], "Strict");
    // The id is domain, name and path joined by the character 0x1f. The same id is passed to
    // cookies_delete_by_id further down.
    EXPECT_EQ(by_name["plain"]["id"],
        "127.0.0.1\x1f"
        "plain\x1f/");

    // The other page's data folder holds none of them.
    EXPECT_OK(gui->shell().close_webview("browser-c1"));
    // Only bsplit-c2 is still open, so the cookies left in the closed view's folder are not
    // listed.
    EXPECT_EQ(list()["rows"].size(), 0u);
    // The same folder again: its lasting cookie is still there, the session cookies are gone.
    open_embedded(*gui, "browser-c1", "/plain.html");
    // /plain.html sets no cookie, so a row found now can only have come from the folder kept under
    // this label.
    listing = list();
    ASSERT_EQ(listing["rows"].size(), 1u) << listing.dump();
    EXPECT_EQ(listing["rows"][0]["name"], "hidden");

    // Two cookies named `plain` that differ in path. With `hidden` still in the folder this makes
    // three rows, and the deletion below has to tell the two apart.
    gui->server().set("/more.html",
        { 200, "text/html", html("More"),
            "Set-Cookie: plain=1; Path=/\r\nSet-Cookie: plain=2; Path=/other\r\n" });
    ASSERT_OK(gui->shell().navigate("browser-c1", gui->server().origin() + "/more.html"));
    ASSERT_TRUE(load_finished(*gui, "browser-c1", "/more.html"));
    ASSERT_EQ(list()["rows"].size(), 3u);
    // Only the cookie of that domain, name and path goes.
    EXPECT_EQ(gui->call("cookies_delete_by_id", { { "id", by_name["plain"]["id"] } }), "ok null");
    listing = list();
    ASSERT_EQ(listing["rows"].size(), 2u) << listing.dump();
    EXPECT_EQ(listing["rows"][0]["name"], "hidden");
    EXPECT_EQ(listing["rows"][1]["id"],
        "127.0.0.1\x1f"
        "plain\x1f/other");
    EXPECT_EQ(gui->call("cookies_clear"), "ok null");
    EXPECT_EQ(list()["rows"].size(), 0u);
    EXPECT_OK(gui->shell().close_webview("browser-c1"));
    EXPECT_OK(gui->shell().close_webview("bsplit-c2"));
}

} // namespace
} // namespace zorva::tests
