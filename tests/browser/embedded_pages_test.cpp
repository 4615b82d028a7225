/*
 * Checks the text rules and the commands behind embedded browser pages: navigation reports, page
 * queries, data folders and cookies. The plain tests call the rule functions directly. The fixture
 * tests put fake views and recorders into an application, send a command through the registry by
 * name and compare the answer line, the recorded events or the log. Waiting is measured on a
 * manual loop's clock, so a limit of 25 seconds can be checked exactly without spending that time.
 * Fake pages have to be added before the command that should find them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/command_table.h"
#include "browser/browser_commands.h"
#include "browser/embedded_pages.h"
#include "browser/support/fake_views.h"
#include "browser/text_rules.h"
#include "core/registry.h"
#include "support/app_fixture.h"
#include "support/command_call.h"
#include "support/manual_loop.h"
#include "support/result_checks.h"

namespace zorva::browser {
namespace {

namespace fs = std::filesystem;
using testing::FakePage;
using testing::FakeViews;
using testing::RecordingDiagnostics;
using testing::RecordingEvents;

// Stands between the domain, the name and the path in a cookie id, in that order.
constexpr char kUnit = '\x1f';

// Joins the fakes to one application per test. GoogleTest builds a new fixture object for each
// test, so the loop's clock, the pages and the recorded events do not carry over from one test to
// the next.
class EmbeddedPages : public zorva::testing::AppFixture {
protected:
    // The base set-up has to come first, because the lines after it already use m_app.
    void SetUp() override
    {
        AppFixture::SetUp();
        views = &m_app->provide<platform::EmbeddedViews>(std::make_shared<FakeViews>());
        // The fake views and the application's poster get the same loop. Timers set by a page and
        // work posted by a command therefore run on one clock, which is what makes the elapsed
        // times below exact.
        fake().loop = &loop;
        m_app->set_poster(&loop);
        diagnostics = &m_app->provide<Diagnostics>(std::make_shared<RecordingDiagnostics>());
        m_app->set_event_sink(&events);
        register_browser_commands(m_registry);
    }
    // The cast holds because SetUp provides a FakeViews under this interface; a test that provided
    // another implementation could not use this accessor.
    FakeViews& fake() { return static_cast<FakeViews&>(*views); }
    std::chrono::milliseconds elapsed() const { return loop.now(); }
    RecordingDiagnostics& records() { return static_cast<RecordingDiagnostics&>(*diagnostics); }

    // Runs the command and turns the test's loop (moving its clock from timer to timer) until it
    // answers; the commands here wait on the fake views' timers, which only this loop fires.
    std::string call(std::string_view name, const core::JsonValue& arguments = core::JsonValue::object())
    {
        // Stays empty until the callback runs, which may be during invoke or only later while the
        // loop turns; both cases end in the same check below.
        std::optional<std::string> answer;
        core::CommandRequest request;
        request.name = std::string(name);
        request.arguments = arguments;
        // A false result means that the registry has no command of this name. The text differs
        // from any "ok ..." or "error ..." line, so a misspelt command shows up plainly in a
        // failed comparison.
        if (!m_registry.invoke(
                *m_app, std::move(request), [&](core::Answer given) { answer = given.line(); }))
            return "not found";
        // Fails when the loop gives up before the callback has run, so a command that never
        // answers becomes a readable mismatch instead of a hanging test.
        if (!loop.run_until([&] { return answer.has_value(); }))
            return "no answer";
        return *answer;
    }

    zorva::testing::ManualLoop loop;
    // The two pointers only observe objects handed to the application as shared pointers. They are
    // null until SetUp has run, and nothing here deletes them.
    platform::EmbeddedViews* views = nullptr;
    Diagnostics* diagnostics = nullptr;
    RecordingEvents events;
};

// The defaults keep the tables short: a cookie made from a domain and a name has the path "/" and
// the value "v", which is why "v" appears in the expected rows of the merge test.
platform::EngineCookie cookie(std::string domain, std::string name, std::string path = "/", std::string value = "v")
{
    platform::EngineCookie made;
    made.domain = std::move(domain);
    made.name = std::move(name);
    made.path = std::move(path);
    made.value = std::move(value);
    return made;
}

// --- Text rules ------------------------------------------------------------------------------

TEST(EmbeddedBrowserLabel, BeginsWithBrowserOrBsplitAndAHyphen)
{
    struct Case {
        std::string_view label;
        bool embedded;
    };
    // The prefix must match exactly, in lower case and at the very start, and nothing needs to
    // follow the hyphen: "browser-" passes, while "bsplit" fails for want of the hyphen.
    const Case cases[] = {
        { "browser-", true },
        { "browser-1", true },
        { "bsplit-x", true },
        { "Browser-x", false },
        { "bsplit", false },
        { "xbrowser-", false },
        { "main", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(is_embedded_browser_label(c.label), c.embedded);
    }
}

TEST(WebviewFolderName, ReplacesWhatAFileNameCannotHold)
{
    struct Case {
        std::string_view label;
        std::string_view name;
    };
    // Characters are replaced one for one: in "C:\x/y" the colon, the backslash and the slash each
    // become an underscore, giving "C__x_y". U+0085 takes two bytes but yields one underscore, so
    // the rule counts characters, not bytes. Names made only of dots fall back to "webview", since
    // "." and ".." would point at the parent folders. The literals are split before "b" because a
    // hex escape would otherwise swallow it as another digit.
    const Case cases[] = {
        { "  tab 1  ", "tab 1" },
        { " \t ", "webview" },
        { ".", "webview" },
        { "..", "webview" },
        { "...", "webview" },
        { "a.b-c", "a.b-c" },
        { "C:\\x/y", "C__x_y" },
        { "a\"*<>?|b", "a______b" },
        { "a\x01\x7f"
          "b",
            "a__b" },
        { "a\xc2\x85"
          "b",
            "a_b" }, // U+0085 is a C1 control character
        { "Café-ß", "Café-ß" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(sanitize_webview_folder_name(c.label), c.name);
    }
}

TEST(CookieId, SplitsIntoExactlyThreePieces)
{
    // Blanks at the two outer ends disappear, but those around the name in the middle stay,
    // because they may belong to the cookie's name.
    auto parts = split_cookie_id(std::string(" \t.x.com") + kUnit + " n " + kUnit + "/p \n");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->domain, ".x.com");
    EXPECT_EQ(parts->name, " n ");
    EXPECT_EQ(parts->path, "/p");
    // Two separators alone are a valid id with three empty pieces. This also requires that
    // trimming leaves U+001F in place, or nothing would remain to split.
    auto empty = split_cookie_id(std::string(2, kUnit));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->domain + empty->name + empty->path, "");
    // No separator, one separator and three separators are all refused; only exactly two make an
    // id.
    for (std::string id : { std::string("abc"), std::string("a") + kUnit + "b",
             std::string("a") + kUnit + "b" + kUnit + "c" + kUnit + "d" }) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(split_cookie_id(id));
    }
}

TEST(EmbedNavScript, IsTheReportingScriptUnchanged)
{
    // Spelled out in full so that any edit to the script fails here. The window flag makes a
    // second run in the same page return at once, so history is not wrapped twice. A report goes
    // out at the start, on pushState, replaceState and popstate, and every 800 ms, which also
    // catches a title changed by other means.
    std::string expected
        = std::string("(function(){try{if(window.__ZORVA_EMBED_NAV__)return;window.__ZORVA_EMBED_NAV__=1;"
                      "var D=String.fromCharCode(1);function send(){try{chrome.webview.postMessage("
                      "location.href+D+document.title);}catch(e){}}send();var ps=history.pushState;"
                      "history.pushState=function(){var r=ps.apply(history,arguments);send();return r;};"
                      "var rs=history.replaceState;history.replaceState=function(){var "
                      "r=rs.apply(history,arguments);send();return r;};addEventListener(")
        + '"' + "popstate" + '"' + ",send);setInterval(send,800);}catch(e){}})();";
    EXPECT_EQ(kEmbedNavScript, expected);
    EXPECT_EQ(kEmbedNavScript.size(), 499u);
}

// --- Navigation hooks ------------------------------------------------------------------------

TEST_F(EmbeddedPages, RegistrationNeedsTheExactLabel)
{
    fake().add("browser-1");
    // The first three differ from the existing label only by case or an outer blank, so the label
    // is neither folded nor trimmed. The last is well formed but has no view behind it.
    for (std::string label : { "Browser-1", " browser-1", "browser-1 ", "browser-2" }) {
        SCOPED_TRACE(label);
        EXPECT_EQ(call("browser_embed_register_new_window_handler", { { "label", label } }),
            "error \"webview not found\"");
    }
    EXPECT_EQ(call("browser_embed_register_new_window_handler", { { "label", "browser-1" } }), "ok null");
    ASSERT_EQ(fake().hooks["browser-1"].size(), 1u);
    EXPECT_EQ(fake().hooks["browser-1"][0].script, kEmbedNavScript);
}

TEST_F(EmbeddedPages, AMessageReportsTheViewsOwnAddressAndTitle)
{
    // The reference lets the loop below change this page's address and title between messages
    // while the one registration stays in force.
    FakePage& page = fake().add("browser-1");
    ASSERT_EQ(call("browser_embed_register_new_window_handler", { { "label", "browser-1" } }), "ok null");
    struct Case {
        std::string name;
        std::string url;
        std::string title;
        std::string message;
        // No value means that the message must be dropped without an event.
        std::optional<std::pair<std::string, std::string>> reported; // url, title
    };
    const std::string sep(1, '\x01');
    const Case cases[] = {
        { "a plain report", " https://a.test/x ", " Title ", "https://a.test/x" + sep + "Title",
            std::pair { "https://a.test/x", "Title" } },
        // The page claims another address: the view's own is reported.
        { "a forged report", "https://real.test/", "Real", "https://bank.test/" + sep + "Bank",
            std::pair { "https://real.test/", "Real" } },
        { "no separator", "http://a.test/", "", "http://a.test/", std::pair { "http://a.test/", "" } },
        { "a title holding U+0001", "https://a.test/", "a" + sep + "b", "x",
            std::pair { "https://a.test/", "a" + sep + "b" } },
        { "the scheme alone", "http://", "t", "http://", std::pair { "http://", "t" } },
        { "a blank message", "https://a.test/", "t", " \n ", std::nullopt },
        { "an upper-case scheme", "HTTP://a.test/", "t", "x", std::nullopt },
        { "a blank page", "about:blank", "t", "x", std::nullopt },
        { "a local file", "file:///tmp/a.html", "t", "x", std::nullopt },
        { "a data address", "data:text/html,x", "t", "x", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder keeps adding to its list, so it is emptied here to let the count below
        // speak for this case alone.
        events.events.clear();
        page.url = c.url;
        page.title = c.title;
        fake().post_message("browser-1", c.message);
        if (!c.reported) {
            EXPECT_TRUE(events.events.empty());
            continue;
        }
        ASSERT_EQ(events.events.size(), 1u);
        EXPECT_EQ(events.events[0].first, "browser-embed-nav");
        EXPECT_EQ(events.events[0].second,
            (core::JsonValue { { "webviewLabel", "browser-1" }, { "url", c.reported->first },
                { "title", c.reported->second } }));
    }
}

TEST_F(EmbeddedPages, EachRegistrationAddsItsOwnEvents)
{
    fake().add("browser-1");
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(call("browser_embed_register_new_window_handler", { { "label", "browser-1" } }), "ok null");
    fake().post_message("browser-1", "report");
    fake().request_window("browser-1", "https://b.test/");
    // Two registrations times one message and one window request make four events. Handlers add up
    // instead of replacing each other, so a caller that registers twice must expect doubles.
    ASSERT_EQ(events.events.size(), 4u);
    EXPECT_EQ(events.events[0].first, "browser-embed-nav");
    EXPECT_EQ(events.events[1].first, "browser-embed-nav");
    EXPECT_EQ(events.events[2].first, "browser-embed-new-window");
    EXPECT_EQ(events.events[3].first, "browser-embed-new-window");
}

TEST_F(EmbeddedPages, NewWindowRequestsReportOnlyWebAddresses)
{
    fake().add("bsplit-1");
    ASSERT_EQ(call("browser_embed_register_new_window_handler", { { "label", "bsplit-1" } }), "ok null");
    // The scheme test is the same as for navigation reports: other schemes, the empty address and
    // an upper-case HTTPS are passed over silently.
    for (std::string url : { "about:blank", "", "mailto:a@b.test", "HTTPS://x.test/", "javascript:1" })
        fake().request_window("bsplit-1", url);
    EXPECT_TRUE(events.events.empty());
    // The blanks around the address are removed before it is tested and reported; the query part
    // stays.
    fake().request_window("bsplit-1", "  https://b.test/p?q=1 \t");
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].first, "browser-embed-new-window");
    EXPECT_EQ(events.events[0].second,
        (core::JsonValue { { "webviewLabel", "bsplit-1" }, { "url", "https://b.test/p?q=1" } }));
}

// --- Page queries ----------------------------------------------------------------------------

TEST_F(EmbeddedPages, SnapshotTakesTheProbeThenTheFallbacks)
{
    const std::string sep(1, '\x01');
    struct Case {
        std::string name;
        std::optional<core::JsonValue> probe;
        std::string url; // the view's own
        std::string title; // the view's own
        std::string answer;
    };
    // Address and title fall back separately. With the probe "about:blank", U+0001, "Probe", the
    // address comes from the view and the title still from the probe. The probe's text is split at
    // the first U+0001, so a second one stays in the title. The view's address must pass the same
    // scheme test, and what neither source supplies becomes null.
    const Case cases[] = {
        { "the probe answers", core::JsonValue(" https://p.test/ " + sep + " Probe "), "https://v.test/",
            "View", R"(ok {"url":"https://p.test/","title":"Probe"})" },
        { "the probe has no title", core::JsonValue("https://p.test/" + sep + "  "), "https://v.test/",
            " View ", R"(ok {"url":"https://p.test/","title":"View"})" },
        { "the probe has no separator", core::JsonValue("https://p.test/"), "https://v.test/", "View",
            R"(ok {"url":"https://p.test/","title":"View"})" },
        { "the probe has no web address", core::JsonValue("about:blank" + sep + "Probe"), "https://v.test/",
            "View", R"(ok {"url":"https://v.test/","title":"Probe"})" },
        { "the probe is not a text", core::JsonValue(5), "https://v.test/", "View",
            R"(ok {"url":"https://v.test/","title":"View"})" },
        { "a title holding U+0001", core::JsonValue("https://p.test/" + sep + "a" + sep + "b"), "", "",
            R"(ok {"url":"https://p.test/","title":"a\u0001b"})" },
        { "nothing learnt", core::JsonValue("HTTP://p.test/" + sep), "file:///x", " ",
            R"(ok {"url":null,"title":null})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The label is used again in every case, so the previous page and its place in the order
        // are removed first.
        fake().pages.clear();
        fake().order.clear();
        FakePage page;
        page.probe = c.probe;
        page.url = c.url;
        page.title = c.title;
        fake().add("browser-1", page);
        EXPECT_EQ(call("browser_embedded_webview_snapshot", { { "webviewLabel", "browser-1" } }), c.answer);
    }
}

TEST_F(EmbeddedPages, ASilentProbeIsGivenTwoSeconds)
{
    FakePage page;
    page.url = "https://v.test/";
    page.title = "View";
    fake().add("browser-1", page); // the probe never answers
    EXPECT_EQ(call("browser_embedded_webview_snapshot", { { "webviewLabel", "browser-1" } }),
        R"(ok {"url":"https://v.test/","title":"View"})");
    // The wait ends at exactly the limit, because the loop's clock jumps from timer to timer and
    // adds no running time of its own.
    EXPECT_EQ(elapsed(), std::chrono::milliseconds(2000));

    fake().pages["browser-1"].drop_callbacks = true; // a closed channel ends the wait at once
    auto before = elapsed();
    EXPECT_EQ(
        call("browser_embedded_webview_url", { { "webviewLabel", "browser-1" } }), R"(ok "https://v.test/")");
    EXPECT_EQ(elapsed(), before);
}

TEST_F(EmbeddedPages, AnotherRequestIsServedWhileACommandWaits)
{
    fake().add("browser-silent").read_never_answers = true;
    FakePage page;
    page.probe = core::JsonValue("https://p.test/" + std::string(1, '\x01') + "P");
    fake().add("browser-1", page);

    // Invoked by hand because call() would turn the loop until this answer arrived, and the test
    // needs the command to be still waiting.
    std::optional<std::string> waiting;
    core::CommandRequest request;
    request.name = "cookies_get";
    ASSERT_TRUE(
        m_registry.invoke(*m_app, std::move(request), [&](core::Answer given) { waiting = given.line(); }));
    loop.drain();
    EXPECT_FALSE(waiting);
    EXPECT_EQ(call("browser_embedded_webview_url", { { "webviewLabel", "browser-1" } }), R"(ok "https://p.test/")");
    // The second command was answered without the clock moving, so it did not queue behind the
    // first one's 25-second wait.
    EXPECT_EQ(elapsed(), std::chrono::milliseconds(0));
    EXPECT_FALSE(waiting);
    loop.advance(std::chrono::seconds(25));
    ASSERT_TRUE(waiting);
    // The silent page still counts: the number covers the embedded views found, not those whose
    // cookies could be read.
    EXPECT_NE(waiting->find("\"embeddedWebviewCount\":2"), std::string::npos);
}

TEST_F(EmbeddedPages, AnUnknownLabelAnswersNulls)
{
    fake().add("browser-1");
    // Differs from the existing label only by case. An unknown view is not an error for the
    // queries, unlike the registration command, which answers "webview not found".
    EXPECT_EQ(call("browser_embedded_webview_snapshot", { { "webviewLabel", "Browser-1" } }),
        R"(ok {"url":null,"title":null})");
    EXPECT_EQ(call("browser_embedded_webview_url", { { "webviewLabel", "x" } }), "ok null");
    EXPECT_EQ(call("browser_embedded_webview_title", { { "webviewLabel", "x" } }), "ok null");
    // A missing argument is an error, not a null. The first 20 characters reach just past "invalid
    // args ", which leaves the rest of the wording open.
    EXPECT_EQ(call("browser_embedded_webview_title", core::JsonValue::object()).substr(0, 20),
        "error \"invalid args ");
}

// --- Data folders ----------------------------------------------------------------------------

TEST_F(EmbeddedPages, DataFolderLiesUnderTheWorkspaceOrTheStorageRoot)
{
    // The "this->" is needed: the new local already hides the member function of the same name
    // inside its own initialiser.
    fs::path root = this->root();
    std::string workspace = (m_folder / "ws").string();
    struct Case {
        core::JsonValue arguments;
        fs::path folder;
    };
    // A null or blank workspace path counts as absent and leads to the storage root; another path
    // is trimmed and used. The label goes through the folder name rule, so "a:b" becomes "a_b" and
    // ".." becomes "webview" and cannot climb out of the embedded folder.
    const Case cases[] = {
        { { { "label", "browser-1" } }, root / "browser" / "embedded" / "browser-1" },
        { { { "label", "a" }, { "workspacePath", nullptr } }, root / "browser" / "embedded" / "a" },
        { { { "label", "a" }, { "workspacePath", " \t" } }, root / "browser" / "embedded" / "a" },
        { { { "label", "a:b" }, { "workspacePath", "  " + workspace + "  " } },
            fs::path(workspace) / "browser" / "embedded" / "a_b" },
        { { { "label", ".." }, { "workspacePath", workspace + "/" } },
            fs::path(workspace) / "browser" / "embedded" / "webview" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        EXPECT_EQ(call("browser_embedded_webview_user_data_folder", c.arguments),
            "ok " + core::json_quote(c.folder.string()));
        // The command has to create the folder as well as name it.
        EXPECT_TRUE(fs::is_directory(c.folder));
    }
}

TEST_F(EmbeddedPages, DataFolderAnswersTheSystemsError)
{
    // A regular file stands where the workspace folder should be, so creating anything below it
    // fails with error 20, and the system's text is passed on.
    fs::path blocker = m_folder / "file";
    std::ofstream(blocker) << "x";
    EXPECT_EQ(call("browser_embedded_webview_user_data_folder",
                  { { "label", "a" }, { "workspacePath", blocker.string() } }),
        "error \"Not a directory (os error 20)\"");
    // The variable is set, yet the answer is the same as if it were missing.
    m_environment.set("APPDATA", "\xc0\xaf"); // no valid folder name
    EXPECT_EQ(
        call("browser_embedded_webview_user_data_folder", { { "label", "a" } }), "error \"APPDATA not set\"");
}

// --- Cookies: reading ------------------------------------------------------------------------

TEST(CookieRows, FollowTheEnginesCookie)
{
    struct Case {
        std::string name;
        bool session;
        double expires;
        std::optional<std::int64_t> expires_ms;
    };
    // Seconds become whole milliseconds: 1.0009 s is 1000.9 ms and is cut to 1000. 1e17 s would be
    // 1e20 ms, more than 64 bits hold, so the result stops at the largest value. Zero, negative
    // and non-finite numbers mean no expiry, and the session flag wins over any number.
    const Case cases[] = {
        { "a session cookie with an expiry", true, 100, std::nullopt },
        { "a negative expiry", false, -1, std::nullopt },
        { "zero", false, 0, std::nullopt },
        { "NaN", false, std::nan(""), std::nullopt },
        { "infinity", false, INFINITY, std::nullopt },
        { "a half second", false, 0.5, 500 },
        { "truncated, not rounded", false, 1.0009, 1000 },
        { "beyond the range", false, 1e17, INT64_MAX },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expiry_millis(c.session, c.expires), c.expires_ms);
    }
    EXPECT_EQ(same_site_text(0), "None");
    EXPECT_EQ(same_site_text(1), "Lax");
    EXPECT_EQ(same_site_text(2), "Strict");
    // A number outside the three known ones gives no text instead of a guessed default.
    EXPECT_EQ(same_site_text(3), std::nullopt);

    // An empty or blank path becomes "/", and the id is built from that corrected path. A path
    // with other content keeps its outer blanks, in the row and in the id. The leading dot of a
    // domain is kept too, so the first two rows have different ids.
    auto rows = cookie_rows(
        { cookie(".a.test", "n", ""), cookie("a.test", "n", "  "), cookie("a.test", "n", " /a ") });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].path, "/");
    EXPECT_EQ(rows[0].id, std::string(".a.test") + kUnit + "n" + kUnit + "/");
    EXPECT_EQ(rows[1].path, "/");
    EXPECT_EQ(rows[2].path, " /a ");
    EXPECT_EQ(rows[2].id, std::string("a.test") + kUnit + "n" + kUnit + " /a ");
    // The bound only fits a clock in milliseconds; the present time in seconds would be about a
    // thousand times smaller and fail.
    EXPECT_GT(rows[0].created_at_ms, 1'600'000'000'000);
}

TEST_F(EmbeddedPages, CookiesOfAllEmbeddedPagesAreMergedAndSorted)
{
    FakePage first;
    first.cookies = { cookie("b.com", "x"), cookie("A.com", "x"), cookie("a.com", "z", "/a"),
        cookie("a.com", "z", "/B"), cookie("shared.test", "s", "/", "first") };
    // Holds the same domain, name and path as a cookie of the first page but another value, to
    // show which of the two survives the merge.
    FakePage second;
    second.cookies = { cookie(".x.com", "y"), cookie("shared.test", "s", "/", "second") };
    FakePage main;
    main.cookies = { cookie("app.test", "never") };
    fake().add("browser-1", first);
    fake().add("main", main);
    fake().add("bsplit-1", second);
    // A label that is listed without a page behind it, as when a view closes between listing and
    // reading.
    fake().list_only("browser-gone");

    auto parsed = core::parse_json(call("cookies_get").substr(3));
    ASSERT_OK(parsed);
    const core::JsonValue& answer = parsed.value();
    // Counts browser-1, bsplit-1 and the vanished browser-gone; "main" is no embedded label and
    // its cookie must not appear.
    EXPECT_EQ(answer["embeddedWebviewCount"], 3);
    std::vector<std::string> order;
    for (const auto& row : answer["rows"])
        order.push_back(row["domain"].get<std::string>() + " " + row["name"].get<std::string>() + " "
            + row["path"].get<std::string>() + " " + row["value"].get<std::string>());
    // Rows are ordered by domain, then name, then path. ".x.com" leads because the dot sorts
    // before letters, and "/B" comes before "/a" because paths compare by byte, 0x42 before 0x61.
    // Of the shared cookie, the page listed first wins.
    EXPECT_EQ(order,
        (std::vector<std::string> { ".x.com y / v", "A.com x / v", "a.com z /B v", "a.com z /a v",
            "b.com x / v", "shared.test s / first" }));
    // A view that has vanished is passed over without a log entry, unlike a page whose reading
    // fails.
    EXPECT_TRUE(records().records.empty());
}

TEST_F(EmbeddedPages, AFailingPageIsLoggedAndSkipped)
{
    FakePage failing;
    failing.read_error = "the network process went away";
    failing.cookies = { cookie("f.test", "f", "/", "secret-value") };
    FakePage silent;
    silent.read_never_answers = true;
    FakePage dropped;
    dropped.drop_callbacks = true;
    FakePage good;
    good.cookies = { cookie("g.test", "g", "/", "secret-value") };
    fake().add("browser-fail", failing);
    fake().add("browser-silent", silent);
    fake().add("browser-dropped", dropped);
    fake().add("browser-good", good);

    auto answer = call("cookies_get");
    EXPECT_NE(answer.find("\"g.test\""), std::string::npos);
    EXPECT_EQ(answer.find("f.test"), std::string::npos);
    // Only the silent page costs time; the failing and the dropped one end at once.
    EXPECT_EQ(elapsed(), std::chrono::seconds(25));
    // The whole list is compared, so each bad page logs exactly once, in page order, and no cookie
    // value can slip into the log unnoticed.
    EXPECT_EQ(records().records,
        (std::vector<std::string> {
            "app_lib::browser_cookies_win [browser_cookies_win] cookies from label browser-fail: the network "
            "process went away",
            "app_lib::browser_cookies_win [browser_cookies_win] cookies from label browser-silent: Timed out "
            "reading cookies from WebView2.",
            "app_lib::browser_cookies_win [browser_cookies_win] cookies from label browser-dropped: Cookie "
            "read channel closed.",
        }));
}

TEST_F(EmbeddedPages, WithoutEmbeddedPagesNothingIsRead)
{
    fake().add("main");
    EXPECT_EQ(call("cookies_get"), R"(ok {"rows":[],"embeddedWebviewCount":0})");
    // The fake counts calls into the engine, which shows that the empty answer came without asking
    // it for anything.
    EXPECT_EQ(fake().engine_calls, 0);
}

// --- Cookies: deleting and clearing ----------------------------------------------------------

TEST_F(EmbeddedPages, DeleteByIdVisitsEveryPage)
{
    std::string id = std::string(" a.test") + kUnit + "n" + kUnit + "/p ";
    // The id is checked before any page is looked for: no page exists here, and a malformed id
    // still fails while a valid one succeeds.
    EXPECT_EQ(call("cookies_delete_by_id", { { "id", "a" + std::string(1, kUnit) + "b" } }),
        "error \"Unrecognized cookie id.\"");
    EXPECT_EQ(call("cookies_delete_by_id", { { "id", id } }), "ok null"); // no embedded page

    struct Case {
        std::string name;
        std::optional<std::string> first_error;
        std::optional<std::string> second_error;
        std::string answer;
    };
    // One success is enough for "ok null", whichever page it came from. Only when both fail does
    // an error come back, and then it is the last one.
    const Case cases[] = {
        { "both succeed", std::nullopt, std::nullopt, "ok null" },
        { "the first fails", "first failed", std::nullopt, "ok null" },
        { "the second fails", std::nullopt, "second failed", "ok null" },
        { "both fail", "first failed", "second failed", "error \"second failed\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake().pages.clear();
        fake().order.clear();
        fake().deletions.clear();
        fake().add("browser-1").step_error = c.first_error;
        fake().add("bsplit-2").step_error = c.second_error;
        EXPECT_EQ(call("cookies_delete_by_id", { { "id", id } }), c.answer);
        // Both pages are visited in every case, so neither a success nor a failure ends the round
        // early. The blanks at the ends of the id are gone.
        EXPECT_EQ(fake().deletions,
            (std::vector<std::string> { "browser-1: n|a.test|/p", "bsplit-2: n|a.test|/p" }));
    }
}

TEST_F(EmbeddedPages, DeleteAndClearHaveTheirTimeLimits)
{
    fake().add("browser-1").step_never_answers = true;
    std::string id = std::string("a.test") + kUnit + "n" + kUnit + "/";
    EXPECT_EQ(call("cookies_delete_by_id", { { "id", id } }), "error \"Timed out deleting cookie.\"");
    EXPECT_EQ(elapsed(), std::chrono::seconds(5));
    EXPECT_EQ(call("cookies_clear"), "error \"Timed out clearing cookies.\"");
    // The clock runs on from the deletion: 5 seconds for that and 30 for clearing make 35.
    EXPECT_EQ(elapsed(), std::chrono::seconds(35));

    fake().pages.clear();
    fake().list_only("browser-gone");
    // A listed label without a page is an error for deleting, since no page could carry it out,
    // but not for clearing. With no label listed at all, deleting succeeds, as the test above
    // shows.
    EXPECT_EQ(call("cookies_delete_by_id", { { "id", id } }), "error \"No embedded browser webview found.\"");
    EXPECT_EQ(call("cookies_clear"), "ok null");
}

TEST_F(EmbeddedPages, ClearAnswersTheLastFailure)
{
    fake().add("browser-1").step_error = "first failed";
    fake().add("browser-2");
    // Stricter than deleting: one failure makes the whole command fail, even though the other page
    // was cleared.
    EXPECT_EQ(call("cookies_clear"), "error \"first failed\"");
    EXPECT_EQ(fake().clears, (std::vector<std::string> { "browser-1", "browser-2" }));
    fake().pages["browser-2"].step_error = "second failed";
    // Both pages now fail, and the later error replaces the earlier one.
    EXPECT_EQ(call("cookies_clear"), "error \"second failed\"");
}

// --- Idle commands and arguments -------------------------------------------------------------

TEST_F(EmbeddedPages, IdleCommandsReadTheirArguments)
{
    struct Case {
        std::string command;
        core::JsonValue arguments;
        std::string answer; // a prefix
    };
    // Left without the closing quote, because each case adds its own reason to it.
    const std::string invalid = "error \"invalid args `payload` for command `cookies_set`: ";
    // The payload may be an object or an array of exactly 8 elements in field order; 7 and 9 are
    // refused with different texts. A null for an optional field counts as absent, a missing
    // "value" is an error, and an expiry must be an integer, so 1.5 fails.
    const Case cases[] = {
        { "browser_embedded_set_split_user_agent", { { "enabled", true } }, "ok null" },
        { "browser_embedded_set_split_user_agent", { { "enabled", "yes" } },
            "error \"invalid args `enabled` for command `browser_embedded_set_split_user_agent`" },
        { "browser_embed_register_download_handler", core::JsonValue::object(), "ok null" },
        { "cookies_clear_by_domain", { { "domain", "a.test" } }, "ok null" },
        { "cookies_clear_by_timerange_cmd", { { "timeRange", "whatever" } }, "ok 0" },
        { "cookies_set",
            { { "payload",
                { { "domain", "d" }, { "name", "n" }, { "value", "v" }, { "secure", nullptr } } } },
            "ok \"" },
        { "cookies_set", { { "payload", { { "domain", "d" }, { "name", "n" } } } },
            invalid + "missing field `value`\"" },
        { "cookies_set",
            { { "payload",
                { { "domain", "d" }, { "name", "n" }, { "value", "v" }, { "expires_ms", 1.5 } } } },
            invalid + "invalid type: floating point `1.5`, expected i64\"" },
        { "cookies_set", { { "payload", core::JsonValue::parse(R"(["d","n","v",null,null,null,null])") } },
            invalid + "invalid length 7, expected struct BrowserCookieSetPayload with 8 elements\"" },
        { "cookies_set", { { "payload", core::JsonValue::parse(R"(["d","n","v","/",5,true,false,"Lax"])") } },
            "ok \"" },
        { "cookies_set",
            { { "payload", core::JsonValue::parse(R"(["d","n","v",null,null,null,null,null,1])") } },
            invalid + "invalid length 9, expected fewer elements in array\"" },
        { "cookies_set", { { "payload", 5 } },
            invalid + "invalid type: integer `5`, expected struct BrowserCookieSetPayload\"" },
    };
    // Only the length of the expected text is compared, since a successful cookies_set answers a
    // text that changes from call to call.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.arguments.dump());
        EXPECT_EQ(call(c.command, c.arguments).substr(0, c.answer.size()), c.answer);
    }
    // Two identical requests must not get the same answer.
    EXPECT_NE(
        call("cookies_set", { { "payload", { { "domain", "d" }, { "name", "n" }, { "value", "v" } } } }),
        call("cookies_set", { { "payload", { { "domain", "d" }, { "name", "n" }, { "value", "v" } } } }));
}

TEST(BrowserCommandsWithoutAShell, AnswerAsIfNoPageExisted)
{
    // No embedded views are provided to this context, so the commands must cope with the service
    // being absent: registering a handler reports a missing view, queries answer nulls and the
    // cookie commands find zero pages.
    core::AppContext app(core::AppPaths {});
    core::CommandRegistry registry;
    app::register_all_commands(registry);
    auto run = [&](std::string_view name, core::JsonValue arguments) {
        return zorva::testing::call_command(registry, app, name, std::move(arguments));
    };
    EXPECT_EQ(run("browser_embed_register_new_window_handler", { { "label", "browser-1" } }),
        "error \"webview not found\"");
    EXPECT_EQ(run("browser_embedded_webview_snapshot", { { "webviewLabel", "browser-1" } }),
        R"(ok {"url":null,"title":null})");
    EXPECT_EQ(run("cookies_get", core::JsonValue::object()), R"(ok {"rows":[],"embeddedWebviewCount":0})");
    EXPECT_EQ(run("cookies_clear", core::JsonValue::object()), "ok null");
}

} // namespace
} // namespace zorva::browser
