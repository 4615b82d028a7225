/*
 * Exercises a running shell through real pages: web view isolation, the asset scheme, events,
 * caret blinking, window calls, HTTP, the opener and global shortcuts, and lastly the exit code of
 * a failed start. Most cases run an async script in a page and compare the JSON it returns with
 * what the shell reports on the native side. Waiting means turning the main loop until a condition
 * holds, because the page's answers arrive through that loop. Cases close the web views they open
 * and release the shortcuts they register, so that the next case does not meet them.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "gui/support/gui_shell.h"
#include "gui/support/pointer.h"
#include "support/result_checks.h"
#include "support/temp_folder.h"

namespace zorva::tests {
namespace {

// Asks for both the address and the end of loading: a view can be idle before its navigation
// begins, and can show the new address while the page is still loading. Returns false when the
// wait runs out.
bool load_finished(GuiShell& gui, const std::string& label, const std::string& url_part)
{
    return gui.run_until([&] {
        auto url = gui.shell().url(label);
        return url.ok() && url.value().find(url_part) != std::string::npos
            && !webkit_web_view_is_loading(gui.shell().view(label));
    });
}

// Checks two barriers in turn: a page of another origin is given no bridge object, and a message
// it posts by hand is refused even with the right key.
TEST(ShellChildWebview, ALoopbackPageOfAnotherOriginCanCallNothing)
{
    REQUIRE_SHELL();
    std::string url = gui->server().origin() + "/remote.html";
    ASSERT_TRUE(gui->shell()
                    .create_webview({ "browser-acl", "main", url, { 10, 40, 300, 200 }, std::nullopt,
                        std::nullopt, true })
                    .ok());
    ASSERT_TRUE(load_finished(*gui, "browser-acl", "/remote.html"));
    EXPECT_EQ(run(*gui, "return typeof window.__ZORVA__;", "browser-acl"), "undefined");

    // Even a page that got hold of the key is refused: its origin is read from the web view.
    int before = gui->echo_calls;
    std::string key = gui->shell().invoke_key();
    // The page has no bridge, so the script plants a __callback of its own to catch the answer.
    // The stub drops the id and keeps the value, so it is the text compared below that tells a
    // refusal from a result.
    auto answer = run(*gui,
        R"(
            const seen = [];
            window.__ZORVA__ = { __callback: (id, value) => seen.push(value) };
            window.webkit.messageHandlers.zorvaIpc.postMessage(
                { cmd: 'test_echo_command', args: { text: 'x' }, key: )"
            + core::JsonValue(key).dump() + R"(, callback: 1, error: 2 });
            // The refusal is an answer: wait for it, however long the loop takes.
            while (seen.length === 0) await new Promise((resolve) => setTimeout(resolve, 20));
            return seen;)",
        "browser-acl");
    EXPECT_EQ(answer, core::JsonValue::array({ "Command test_echo_command not allowed by ACL" }));
    // The unchanged count shows that the command never ran, not merely that its answer was an
    // error.
    EXPECT_EQ(gui->echo_calls, before);
    EXPECT_OK(gui->shell().close_webview("browser-acl"));
}

// The fetch has to fail outright: an HTTP answer of any status, even an error, would resolve the
// promise and return 'reached'.
TEST(ShellChildWebview, AWebviewWithItsOwnDataFolderCannotReachTheIpcScheme)
{
    REQUIRE_SHELL();
    testing::TempFolder folder;
    std::string data = folder.path().string();
    std::string url = gui->server().origin() + "/remote.html";
    ASSERT_TRUE(
        gui->shell()
            .create_webview({ "browser-own", "main", url, { 0, 0, 200, 100 }, data, std::nullopt, true })
            .ok());
    ASSERT_TRUE(load_finished(*gui, "browser-own", "/remote.html"));
    auto answer = run(*gui, R"(
            try { await fetch('ipc://localhost/test_echo_command', { method: 'POST', body: '{}' }); return 'reached'; }
            catch (error) { return 'unreachable'; })",
        "browser-own");
    EXPECT_EQ(answer, "unreachable");
    auto folder_of = gui->shell().data_directory("browser-own");
    ASSERT_OK(folder_of);
    EXPECT_EQ(folder_of.value(), std::filesystem::path(data));
    EXPECT_OK(gui->shell().close_webview("browser-own"));
    // Once the view is closed its label is unknown, so asking for its address gives an error
    // instead of the last one it had.
    EXPECT_FALSE(gui->shell().url("browser-own").ok());
}

TEST(ShellChildWebview, AnotherOriginInTheSharedContextGetsNoLocalFileThroughTheAssetScheme)
{
    REQUIRE_SHELL();
    testing::TempFolder folder;
    const std::filesystem::path& pictures = folder.path();
    // A 1 x 1 PNG.
    const std::string png(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
        "\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c"
        "\x63\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45"
        "\x4e\x44\xae\x42\x60\x82",
        70);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a page asks for it.
    std::ofstream(pictures / "picture.png", std::ios::binary) << png;
    // What a page learns of a path: whether the picture shows, and what a fetch of it answers.
    auto probe = [&](const std::string& label, const std::filesystem::path& path) {
        // The dumps turn both parts into quoted script literals. encodeURIComponent then escapes
        // the slashes of the path, so /tmp/a.png travels as the single segment %2Ftmp%2Fa.png.
        std::string address = core::JsonValue("asset://localhost/").dump() + " + encodeURIComponent("
            + core::JsonValue(path.string()).dump() + ")";
        // Two routes are tried because browsers treat them differently: an image may be shown
        // across origins without its bytes being readable, while a fetch would reveal the status
        // and the length.
        return run(*gui, "const address = " + address + R"(;
            const shown = await new Promise((resolve) => {
                const image = new Image();
                image.onload = () => resolve('shown');
                image.onerror = () => resolve('failed');
                image.src = address;
            });
            let fetched;
            try { const answer = await fetch(address); fetched = answer.status + ' ' + (await answer.arrayBuffer()).byteLength; }
            catch (error) { fetched = 'refused'; }
            return [shown, fetched];)",
            label);
    };
    // This is the control: status 200 and 70 bytes, the length of the PNG above, prove that the
    // address is well formed, so the failures that follow are refusals and not a wrong path.
    auto own = probe("main", pictures / "picture.png");
    EXPECT_EQ(own, core::JsonValue::array({ "shown", "200 70" }));

    std::string url = gui->server().origin() + "/remote.html";
    ASSERT_TRUE(gui->shell()
                    .create_webview({ "browser-shared", "main", url, { 10, 40, 300, 200 }, std::nullopt,
                        std::nullopt, true })
                    .ok());
    ASSERT_TRUE(load_finished(*gui, "browser-shared", "/remote.html"));
    auto existing = probe("browser-shared", pictures / "picture.png");
    auto missing = probe("browser-shared", pictures / "missing.png");
    // Needed beside the equality below, which would also hold if both paths were answered alike
    // but not refused.
    EXPECT_EQ(existing.at(0), "failed");
    EXPECT_EQ(existing, missing); // nothing tells an existing file from a missing one
    EXPECT_OK(gui->shell().close_webview("browser-shared"));
}

// This process's resident memory now.
std::uint64_t resident_bytes()
{
    // The second field of statm counts resident pages, so it is multiplied by the page size: 1000
    // pages of 4096 bytes make 4096000. If the file cannot be opened, the result is 0.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// How many descriptors this process holds open on the file.
int descriptors_open_on(const std::filesystem::path& file)
{
    int count = 0;
    std::error_code error;
    // With an error code passed in, a directory that cannot be opened gives an empty loop, and so
    // a count of 0, instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        // Each entry links to what its descriptor refers to, with the full resolved path, so
        // `file` has to be spelled the same way to match. A descriptor closed since the listing
        // yields an empty path and is not counted.
        if (std::filesystem::read_symlink(entry.path(), unreadable) == file)
            ++count;
    }
    return count;
}

// For each range header the page fetches the file, pauses after its first chunk until the test has
// looked once, and stops reading after 96 MiB. Meanwhile the test samples this process's memory
// and counts the calls answered in mid-transfer.
TEST(ShellAssetScheme, ALargeFileIsSentFromTheFileWithMemoryBoundedAndTheLoopAnswering)
{
    REQUIRE_SHELL();
    testing::TempFolder folder;
    auto path = folder.path() / "large.bin";
    std::ofstream(path, std::ios::binary) << "head";
    // Truncating upwards extends the four bytes with a hole: it takes hardly any disk space, yet a
    // reader gets the full length.
    ASSERT_EQ(::truncate(path.c_str(), 1ll << 30), 0); // 1 GB, sparse
    // Enough of the file to show that it is not held whole: the page stops reading there.
    constexpr std::uint64_t enough = 96ull << 20;
    // The growth allowed over the starting level. It is more than the 96 MiB the page takes but an
    // eighth of the file's 1 GiB, so holding the whole file in memory would exceed it.
    constexpr std::uint64_t bound = 128ull << 20;
    // The second header asks for two overlapping ranges, the first byte and the whole file. Both
    // rounds expect status 200 and the full length, so such a request is to be answered with the
    // entire file and not in parts.
    for (const char* range : { "", "bytes=0-0,0-" }) {
        SCOPED_TRACE(range);
        // The answer to the request before has let go of the file: what is measured here is this
        // request's alone.
        ASSERT_TRUE(gui->run_until([&] { return descriptors_open_on(path) == 0; }, std::chrono::seconds(60)))
            << "the file is still open from the request before";
        std::uint64_t before = resident_bytes();
        // The script returns at once and leaves the fetch running, with its progress in
        // window.large. Awaiting the transfer here would leave nothing to observe meanwhile. A
        // failed fetch also sets `done`, so the wait below ends early and the error text is
        // compared.
        ASSERT_OK(gui->js("main",
            "const address = 'asset://localhost/' + encodeURIComponent("
                + core::JsonValue(path.string()).dump() + "); const range = " + core::JsonValue(range).dump()
                + R"(;
            window.large = { status: 0, received: 0, done: false, error: '' };
            fetch(address, { headers: range ? { Range: range } : {} }).then(async (answer) => {
                window.large.status = answer.status;
                window.large.length = answer.headers.get('content-length');
                const reader = answer.body.getReader();
                let first = true;
                while (true) {
                    const { done, value } = await reader.read();
                    if (done) break;
                    window.large.received += value.byteLength;
                    // The rest waits for one look from the test, so that a fast transfer cannot end
                    // between two looks: a loop that answers is seen answering mid-transfer.
                    if (first) { first = false; await new Promise((resolve) => { window.largeResume = resolve; }); }
                    if (window.large.received >= )"
                + std::to_string(enough) + R"() { await reader.cancel(); break; }
                }
                window.large.done = true;
            }).catch((error) => { window.large.error = String(error); window.large.done = true; });
            return true;)"));
        // The page's calls keep being answered while the file is sent; each answer is a look at
        // the memory this process holds meanwhile.
        std::uint64_t peak = before;
        int answered_meanwhile = 0;
        core::JsonValue state;
        ASSERT_TRUE(gui->run_until(
            [&] {
                peak = std::max(peak, resident_bytes());
                // The copy is taken before the reader is released. The look that lets the page go
                // on therefore still shows `done` false with bytes received, and is counted below
                // however fast the rest arrives.
                auto seen = gui->js("main",
                    "const seen = { ...window.large }; if (window.largeResume) { window.largeResume(); window.largeResume = null; } return seen;");
                // A look that fails only means another try; `state` keeps the last one that
                // succeeded, for the checks and the failure message.
                if (!seen.ok())
                    return false;
                state = seen.take_value();
                if (!state["done"].get<bool>() && state["received"].get<std::uint64_t>() > 0)
                    ++answered_meanwhile;
                return state["done"].get<bool>();
            },
            std::chrono::seconds(120)))
            << state.dump();
        EXPECT_EQ(state["error"], "");
        EXPECT_EQ(state["status"], 200);
        EXPECT_EQ(state["length"], std::to_string(1ll << 30));
        // A lower bound, because reading stops at the first chunk that reaches 96 MiB and that
        // chunk may overshoot it.
        EXPECT_GE(state["received"].get<std::uint64_t>(), enough);
        EXPECT_GT(answered_meanwhile, 0);
        // The subtraction is unsigned but cannot wrap: `peak` starts at `before` and only grows.
        EXPECT_LT(peak - before, bound) << "resident before " << before << ", at most " << peak;
    }
}

TEST(ShellEvents, AnEventEmittedFromAWorkerThreadArrivesAsAnEnvelope)
{
    REQUIRE_SHELL();
    // The listen call is awaited before the worker is asked to emit, so the event cannot be sent
    // ahead of its listener.
    auto answer = run(*gui, R"(
            const bridge = window.__ZORVA__;
            let resolveEvent;
            const arrived = new Promise((resolve) => { resolveEvent = resolve; });
            const handler = bridge.transformCallback((event) => resolveEvent(event));
            const id = await bridge.invoke('plugin:event|listen', { event: 'test-worker-event', target: { kind: 'Any' }, handler });
            await bridge.invoke('test_emit_from_worker', { event: 'test-worker-event' });
            const event = await arrived;
            await bridge.invoke('plugin:event|unlisten', { event: 'test-worker-event', eventId: id });
            return { id, event };)");
    EXPECT_EQ(answer["event"]["event"], "test-worker-event");
    // The envelope carries the id that listen returned, which ties the event to its registration.
    EXPECT_EQ(answer["event"]["id"], answer["id"]);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(answer["event"]["payload"], (core::JsonValue { { "from", "worker" } }));
}

TEST(ShellEvents, EmitFromThePageReachesItsListenersAndUnlistenStopsThem)
{
    REQUIRE_SHELL();
    // Payload 1 goes to everyone and 2 to this page's label, so both arrive; 3 is addressed to
    // another label, and 4 is sent after unlisten. The marks make the two absences provable: mark
    // 1 follows payloads 1 to 3 and mark 2 follows payload 4, so by the return nothing is still on
    // its way.
    auto answer = run(*gui, R"(
            const bridge = window.__ZORVA__;
            const got = [];
            const marks = [];
            const handler = bridge.transformCallback((event) => got.push(event.payload));
            const marker = bridge.transformCallback((event) => marks.push(event.payload));
            const id = await bridge.invoke('plugin:event|listen', { event: 'page-event', target: { kind: 'Any' }, handler });
            await bridge.invoke('plugin:event|listen', { event: 'page-mark', target: { kind: 'Any' }, handler: marker });
            // Events reach the page in the order they are sent: once a mark sent after them has
            // arrived, so has every event that was going to.
            const marked = async (n) => {
              await bridge.invoke('plugin:event|emit', { event: 'page-mark', payload: n });
              while (!marks.includes(n)) await new Promise((resolve) => setTimeout(resolve, 10));
            };
            await bridge.invoke('plugin:event|emit', { event: 'page-event', payload: 1 });
            await bridge.invoke('plugin:event|emit_to', { target: { kind: 'WebviewWindow', label: 'main' }, event: 'page-event', payload: 2 });
            await bridge.invoke('plugin:event|emit_to', { target: { kind: 'WebviewWindow', label: 'other' }, event: 'page-event', payload: 3 });
            await marked(1);
            await bridge.invoke('plugin:event|unlisten', { event: 'page-event', eventId: id });
            await bridge.invoke('plugin:event|emit', { event: 'page-event', payload: 4 });
            await marked(2);
            let bad;
            try { await bridge.invoke('plugin:event|emit', { event: 'bad name!' }); } catch (error) { bad = error; }
            return { got, bad };)");
    EXPECT_EQ(answer["got"], core::JsonValue::array({ 1, 2 }));
    // A name with a space and an exclamation mark must be rejected with a string; its wording is
    // left open.
    EXPECT_TRUE(answer["bad"].is_string());
}

// A caret left alone stops blinking after the desktop's blink timeout, and a press in a view lets it
// blink again; a desktop that does not blink stays so.
TEST(ShellCaret, ACaretLeftAloneStopsBlinkingAndAPressLetsItBlinkAgain)
{
    REQUIRE_SHELL();
    GtkSettings* settings = gtk_settings_get_default();
    gboolean blink_before = FALSE;
    gint timeout_before = 0;
    // These settings are shared by the whole process, so the values found here are put back at the
    // end.
    g_object_get(settings, "gtk-cursor-blink", &blink_before, "gtk-cursor-blink-timeout", &timeout_before, nullptr);
    // Reads the setting and not the drawn caret: a caret that has stopped shows as the property
    // having turned FALSE.
    auto blinks = [&] {
        gboolean blink = FALSE;
        g_object_get(settings, "gtk-cursor-blink", &blink, nullptr);
        return blink == TRUE;
    };
    // An ASSERT in a lambda leaves only the lambda, which therefore has to return nothing.
    auto press_in_page = [&] {
        auto centre = element_centre(*gui, "body");
        ASSERT_TRUE(centre);
        move_pointer(*centre);
        click();
    };
    // GTK counts this timeout in seconds, so a value of 1 lets the blinking stop well within the
    // ten-second waits.
    g_object_set(settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-timeout", 1, nullptr);
    press_in_page();
    EXPECT_TRUE(gui->run_until([&] { return !blinks(); }, std::chrono::seconds(10)));
    press_in_page();
    EXPECT_TRUE(gui->run_until(blinks, std::chrono::seconds(10)));
    EXPECT_TRUE(gui->run_until([&] { return !blinks(); }, std::chrono::seconds(10)));

    // Turned off by the desktop: a press does not turn it on.
    press_in_page();
    // Blinking has to be on at this point, so that the FALSE set next is a real change made by the
    // desktop and not the pause that the timeout brings.
    ASSERT_TRUE(gui->run_until(blinks, std::chrono::seconds(10)));
    g_object_set(settings, "gtk-cursor-blink", FALSE, nullptr);
    press_in_page();
    // Nothing signals that a change did not happen, so the loop is turned for a fixed 300 ms with
    // a condition that never holds; its result says nothing and is dropped.
    gui->run_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(blinks());
    g_object_set(settings, "gtk-cursor-blink", blink_before, "gtk-cursor-blink-timeout", timeout_before, nullptr);
    // The next wait counts the desktop's timeout again.
    press_in_page();
}

TEST(ShellWindow, WindowCallsActOnTheWindow)
{
    REQUIRE_SHELL();
    GtkWindow* window = gui->shell().window("main");
    ASSERT_NE(window, nullptr);
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    EXPECT_EQ(width, 1200);
    EXPECT_EQ(height, 750);
    EXPECT_FALSE(gtk_window_get_decorated(window));

    // The size is read before toggle_maximize, since a maximised window need not be 1200 wide any
    // more. 'Sideways' is no direction to resize in, and must be rejected with a string.
    auto answer = run(*gui, R"(
            const bridge = window.__ZORVA__;
            const size = await bridge.invoke('plugin:window|inner_size', { label: 'main' });
            let refused;
            try { await bridge.invoke('plugin:window|start_resize_dragging', { label: 'main', value: 'Sideways' }); }
            catch (error) { refused = error; }
            await bridge.invoke('plugin:window|toggle_maximize', { label: 'main' });
            return { size, refused };)");
    EXPECT_EQ(answer["size"]["width"], 1200);
    EXPECT_TRUE(answer["refused"].is_string());
    // A window manager is needed to see the maximised state; without one the request is a no-op.
    if (std::getenv("ZORVA_TEST_WM")) {
        EXPECT_TRUE(gui->run_until([&] { return gtk_window_is_maximized(window); }));
    }
    // Takes back the toggle above before the fullscreen checks; on a window that was never
    // maximised it changes nothing.
    gtk_window_unmaximize(window);

    EXPECT_EQ(gui->shell().is_fullscreen("main").value(), false);
    auto toggled = gui->shell().toggle_fullscreen("main");
    ASSERT_OK(toggled);
    // The toggle returns the state it switched to: true, as the window was just seen not to be
    // fullscreen.
    EXPECT_TRUE(toggled.value());
    // The arguments carry no label, yet the answer has to be about the window that was just made
    // fullscreen.
    EXPECT_EQ(run(*gui, "return await window.__ZORVA__.invoke('plugin:window|is_fullscreen', {});"), true);
    EXPECT_OK(gui->shell().set_fullscreen("main", false));
    // An unknown label is an error, not a silent success.
    EXPECT_FALSE(gui->shell().set_fullscreen("nope", true).ok());
}

TEST(ShellHttp, TheScopeRefusesOtherAddressesAndALoopbackFixtureIsFetched)
{
    REQUIRE_SHELL();
    std::string origin = gui->server().origin();
    // A fetch takes three calls in order: `fetch` gives a request id, `fetch_send` trades it for
    // the head, and `fetch_read_body` wants the `rid` found in that head, not the first one. The
    // loop stores either 'fetched' or the rejection, so the entries follow the order of the
    // addresses.
    auto answer = run(*gui,
        R"(
            const bridge = window.__ZORVA__;
            const fetchThrough = async (url) => {
                const rid = await bridge.invoke('plugin:http|fetch',
                    { clientConfig: { method: 'GET', url, headers: [['Accept', 'application/json']], data: null } });
                const head = await bridge.invoke('plugin:http|fetch_send', { rid });
                const body = await bridge.invoke('plugin:http|fetch_read_body', { rid: head.rid });
                return { head, text: new TextDecoder().decode(body) };
            };
            const refusals = [];
            for (const url of ['https://example.org/events', )"
            + core::JsonValue(origin + "/redirect-out").dump() + R"(]) {
                try { await fetchThrough(url); refusals.push('fetched'); } catch (error) { refusals.push(error); }
            }
            return { refusals, fixture: await fetchThrough()"
            + core::JsonValue(origin + "/data.json").dump() + R"() };)");
    // Comparing the exact text tells a refusal by the scope from a request that merely failed on
    // the network.
    EXPECT_EQ(answer["refusals"][0], "url not allowed on the configured scope: https://example.org/events");
    // A redirect may not lead out of the scope either.
    EXPECT_EQ(answer["refusals"][1], "url not allowed on the configured scope: http://127.0.0.2:9/elsewhere");
    EXPECT_EQ(answer["fixture"]["head"]["status"], 200);
    EXPECT_EQ(answer["fixture"]["head"]["statusText"], "OK");
    EXPECT_EQ(answer["fixture"]["text"], R"({"answer":42})");
    bool has_fixture_header = false;
    // Headers come as a list of name and value pairs; the whole list is searched, so that neither
    // their order nor further headers matter.
    for (const auto& header : answer["fixture"]["head"]["headers"])
        has_fixture_header |= header == core::JsonValue::array({ "X-Fixture", "yes" });
    EXPECT_TRUE(has_fixture_header);
}

TEST(ShellOpener, OpenUrlRefusesSchemesOutsideItsScope)
{
    REQUIRE_SHELL();
    // The script returns the rejection itself, so its text can be compared; 'opened' would mean
    // that the call went through.
    auto answer = run(*gui, R"(
            try { await window.__ZORVA__.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }); return 'opened'; }
            catch (error) { return error; })");
    EXPECT_EQ(answer, "Not allowed to open url file:///etc/passwd");
}

TEST(ShellGlobalShortcut, RegistersAnX11GrabAndReleasesIt)
{
    REQUIRE_SHELL();
    // The order matters: F11 has to be held when it is registered a second time, and is released
    // only after the invalid name has been tried. `after` is asked last, once unregister has been
    // answered.
    auto answer = run(*gui, R"(
            const bridge = window.__ZORVA__;
            const handler = bridge.transformCallback(() => {});
            const call = (name, args) => bridge.invoke('plugin:global-shortcut|' + name, args);
            await call('register', { shortcuts: ['F11'], handler });
            const registered = await call('is_registered', { shortcut: 'F11' });
            let twice;
            try { await call('register', { shortcuts: ['F11'], handler }); } catch (error) { twice = error; }
            let bad;
            try { await call('register', { shortcuts: ['Hyper+F11'], handler }); } catch (error) { bad = error; }
            await call('unregister', { shortcuts: ['F11'] });
            return { registered, twice, bad, after: await call('is_registered', { shortcut: 'F11' }) };)");
    EXPECT_EQ(answer["registered"], true);
    EXPECT_EQ(answer["twice"], "shortcut F11 is already registered");
    EXPECT_EQ(answer["bad"], "invalid shortcut Hyper+F11");
    EXPECT_EQ(answer["after"], false);
}

// The page registers F11 as the application does and counts the presses it is told of.
core::Result<core::JsonValue> register_f11(GuiShell& gui)
{
    // A failed registration comes back as text and not as an error, so that the caller's
    // comparison with 'registered' prints the reason. Only 'Pressed' messages are counted, so a
    // release reported for the same tap adds nothing.
    return gui.js("main", R"(
            const bridge = window.__ZORVA__;
            window.f11Presses = 0;
            const handler = bridge.transformCallback((message) => {
                if (message && message.state === 'Pressed') window.f11Presses++;
            });
            try { await bridge.invoke('plugin:global-shortcut|register', { shortcuts: ['F11'], handler }); return 'registered'; }
            catch (error) { return String(error); })");
}

bool page_counts_one_press(GuiShell& gui)
{
    // Waits for exactly one press: a count that has gone past 1 never matches, and the wait then
    // runs out with false.
    return gui.run_until([&] {
        auto presses = gui.js("main", "return window.f11Presses;");
        return presses.ok() && presses.value() == 1;
    });
}

// A reloaded page (a stored tab change, a promotion, a plain reload) registers its shortcut again
// and gets the keys, as after a fresh start.
TEST(ShellGlobalShortcut, AReloadedPageRegistersItsShortcutAgainAndGetsTheKey)
{
    REQUIRE_SHELL();
    auto first = register_f11(*gui);
    ASSERT_OK(first);
    ASSERT_EQ(first.value(), "registered");
    tap_key("F11");
    ASSERT_TRUE(page_counts_one_press(*gui));

    // The page goes away without unregistering F11. As a shortcut still held is refused as already
    // registered, the second registration can succeed only if the shell let go of the first.
    webkit_web_view_reload(gui->shell().view("main"));
    ASSERT_TRUE(gui->run_until([&] {
        // The old page has the bridge too, but it also has f11Presses; only the new one lacks the
        // counter, so the wait cannot end before the reload has happened. The short limit keeps a
        // call cut off by the navigation from using up the wait.
        auto fresh = gui->js("main",
            "return typeof window.__ZORVA__ === 'object' && window.f11Presses === undefined;",
            std::chrono::seconds(2));
        return fresh.ok() && fresh.value() == true;
    }));
    auto again = register_f11(*gui);
    ASSERT_OK(again);
    EXPECT_EQ(again.value(), "registered");
    tap_key("F11");
    EXPECT_TRUE(page_counts_one_press(*gui));
    // Gives F11 back, or a later registration in the same shell would be refused.
    ASSERT_OK(gui->js("main",
        "await window.__ZORVA__.invoke('plugin:global-shortcut|unregister', { shortcuts: ['F11'] }); return "
        "true;"));
}

TEST(ShellStartup, AFailedStartExitsWith101)
{
    std::string binary = ZORVA_BINARY;
    if (access(binary.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the zorva binary is not built";
    // No display: building the application fails.
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + binary + " 2>&1";
    // popen hands the command to a shell, which is what makes 2>&1 send the error text into the
    // pipe. The display variables are removed for the child alone.
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    // The output is read to its end before pclose, or the program could be stopped by writing to a
    // closed pipe and end with another status.
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    // This is a wait status and not the exit code itself, so WIFEXITED has to hold before
    // WEXITSTATUS can be read from it.
    int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    EXPECT_NE(output.find("error while running the application: "), std::string::npos) << output;
}

} // namespace
} // namespace zorva::tests
