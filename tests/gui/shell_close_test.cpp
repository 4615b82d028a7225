#include <gtest/gtest.h>

#include <unistd.h>

#include "config/build_profile.h"
#include "config/permissions.h"
#include "config/window_config.h"
#include "gui/support/gui_shell.h"
#include "gui/support/page_wait.h"
#include "support/app_fixture.h"
#include "support/result_checks.h"

namespace zorva::tests {
namespace {

constexpr const char* kPage
    = R"(<!doctype html><html><head><meta charset="utf-8"><title>Close test</title></head><body></body></html>)";

// A shell of its own for each case: closing the main window ends it.
class ShellCloseRequest : public testing::AppFixture {
protected:
    void SetUp() override
    {
        if (!GuiShell::get())
            GTEST_SKIP() << "no display: run under xvfb-run";
        AppFixture::SetUp();
        shell::ShellSetup setup;
        setup.main_window = config::main_window_config();
        setup.permissions = config::build_permission_table(config::compiled_profile());
        setup.serve_app = [](const config::SchemeRequest&) {
            return config::SchemeResponse { 200, { { "Content-Type", "text/html" } }, kPage };
        };
        setup.serve_asset = [](const config::SchemeRequest&) { return config::SchemeResponse { 404, {}, "" }; };
        setup.web_data_directory = m_folder / "local" / "webview";
        setup.web_cache_directory = m_folder / "local" / "webview-cache";
        setup.invoke = [](core::CommandRequest, core::Responder) { return false; };
        auto built = shell::gtk::ShellApp::build(*m_app, std::move(setup));
        ASSERT_OK(built);
        m_shell = built.take_value();
        run_main_loop_until(
            [&] {
                auto ready = js("return typeof window.__ZORVA__;", std::chrono::seconds(2));
                return ready.ok() && ready.value() == "object";
            },
            std::chrono::seconds(30));
    }
    void TearDown() override
    {
        m_shell.reset();
        AppFixture::TearDown();
    }

    bool is_open() const { return m_shell->window(m_shell->main_label()) != nullptr; }
    core::Result<core::JsonValue> js(
        const std::string& body, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return evaluate_in_page(*m_shell, m_shell->main_label(), body, timeout);
    }
    // What the window manager's close button sends.
    void close_from_the_window_manager()
    {
        GtkWidget* window = GTK_WIDGET(m_shell->window(m_shell->main_label()));
        GdkEvent* event = gdk_event_new(GDK_DELETE);
        event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
        event->any.send_event = TRUE;
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    // The page counts the requests it gets, and closes the window on one when `answer` is true.
    void listen_for_close_requests(bool answer)
    {
        auto listening = js(std::string(R"(
            const bridge = window.__ZORVA__;
            window.closeRequests = 0;
            const handler = bridge.transformCallback(() => {
                window.closeRequests++;
                if ()") + (answer ? "true" : "false")
            + R"() bridge.invoke('plugin:window|close', { label: bridge.metadata.windowLabel });
            });
            await bridge.invoke('plugin:event|listen', { event: 'zorva-close-requested', target: { kind: 'Any' }, handler });
            return true;)");
        ASSERT_OK(listening);
    }

    // The page runs `body` on every native event `event`: the test's way to act in the page without
    // waiting for an answer that the window's end could cut off. Events reach the page in the
    // order they are sent.
    void on_native_event(const std::string& event, const std::string& body)
    {
        ASSERT_OK(js("const bridge = window.__ZORVA__; const handler = bridge.transformCallback(() => { "
            + body + " }); await bridge.invoke('plugin:event|listen', { event: "
            + core::JsonValue(event).dump() + ", target: { kind: 'Any' }, handler }); return true;"));
    }
    void send_native_event(const std::string& event)
    {
        m_shell->deliver_event(event, core::JsonValue(), m_shell->main_label());
    }

    // On a request the page says it is still saving every `every_ms` (counted in window.holds,
    // once answered) until window.finishSave() closes the window.
    void hold_while_saving(int every_ms)
    {
        ASSERT_OK(js(R"(
            const bridge = window.__ZORVA__;
            const label = { label: bridge.metadata.windowLabel };
            window.holds = 0;
            const handler = bridge.transformCallback(() => {
                const beat = () => bridge.invoke('plugin:window|hold_close', label).then(() => window.holds++);
                beat();
                const timer = setInterval(beat, )"
            + std::to_string(every_ms) + R"();
                window.finishSave = () => {
                    clearInterval(timer);
                    bridge.invoke('plugin:window|close', label);
                };
            });
            await bridge.invoke('plugin:event|listen', { event: 'zorva-close-requested', target: { kind: 'Any' }, handler });
            return true;)"));
    }

    std::unique_ptr<shell::gtk::ShellApp> m_shell;
};

TEST_F(ShellCloseRequest, ThePageThatAnswersClosesTheWindowBeforeThePatienceEnds)
{
    ASSERT_TRUE(is_open());
    listen_for_close_requests(true);
    auto asked = std::chrono::steady_clock::now();
    close_from_the_window_manager();
    EXPECT_TRUE(is_open()); // kept open for the page's answer
    ASSERT_TRUE(run_main_loop_until([&] { return !is_open(); }, std::chrono::seconds(20)));
    // Inside the shell's patience: only the page's close can have closed it.
    EXPECT_LT(std::chrono::steady_clock::now() - asked,
        std::chrono::milliseconds(shell::gtk::ShellApp::kClosePatienceMs));
}

TEST_F(ShellCloseRequest, APageThatDoesNotAnswerIsAskedOnceAndTheWindowClosesAfterThePatience)
{
    listen_for_close_requests(false);
    on_native_event("test-mark", "window.marks = (window.marks || 0) + 1;");
    close_from_the_window_manager();
    ASSERT_TRUE(run_main_loop_until(
        [&] {
            auto seen = js("return window.closeRequests;");
            return !is_open() || (seen.ok() && seen.value() == 1);
        },
        std::chrono::seconds(20)));
    ASSERT_TRUE(is_open());
    // A second click while the first request waits asks nothing more: a mark sent after it
    // arrives after any request it could have sent.
    close_from_the_window_manager();
    send_native_event("test-mark");
    core::JsonValue seen;
    ASSERT_TRUE(run_main_loop_until(
        [&] {
            auto state = js("return [window.marks || 0, window.closeRequests];");
            if (state.ok())
                seen = state.take_value();
            return !is_open() || (seen.is_array() && seen[0] == 1);
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(seen, core::JsonValue::array({ 1, 1 }));
    EXPECT_TRUE(is_open());
    EXPECT_TRUE(run_main_loop_until([&] { return !is_open(); }, std::chrono::seconds(6)));
}

// A page still saving says so every second (as the page's close guard does) and closes once its
// save lands, which may be well past the patience.
TEST_F(ShellCloseRequest, APageStillSavingKeepsTheWindowOpenUntilItCloses)
{
    hold_while_saving(1000);
    on_native_event("test-finish-save", "window.finishSave();");
    close_from_the_window_manager();
    // Five answered holds span at least four seconds, past the 3 s the shell waits unasked.
    ASSERT_TRUE(run_main_loop_until(
        [&] {
            auto holds = js("return window.holds;");
            return holds.ok() && holds.value().is_number() && holds.value().get<int>() >= 5;
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(is_open());
    // The save lands; the page's close ends it, with no script call left to answer.
    send_native_event("test-finish-save");
    EXPECT_TRUE(run_main_loop_until([&] { return !is_open(); }, std::chrono::seconds(20)));
}

// A page that keeps saying it is saving holds the window no longer than the hard limit.
TEST_F(ShellCloseRequest, HoldingEndsAtTheHardLimit)
{
    hold_while_saving(500);
    close_from_the_window_manager();
    ASSERT_TRUE(run_main_loop_until([&] { return !is_open(); }, std::chrono::seconds(40)));
}

TEST_F(ShellCloseRequest, WithoutAListenerTheWindowClosesAtOnce)
{
    close_from_the_window_manager();
    EXPECT_FALSE(is_open());
}

TEST_F(ShellCloseRequest, ThePagesCloseWithNoRequestPendingClosesAtOnce)
{
    listen_for_close_requests(false);
    on_native_event(
        "test-close", "bridge.invoke('plugin:window|close', { label: bridge.metadata.windowLabel });");
    send_native_event("test-close");
    // Had the page been asked instead, it would count the request and keep the window open for
    // the shell's patience.
    bool asked = false;
    ASSERT_TRUE(run_main_loop_until(
        [&] {
            auto seen = js("return window.closeRequests;", std::chrono::seconds(2));
            asked = asked || (seen.ok() && seen.value() != 0);
            return !is_open() || asked;
        },
        std::chrono::seconds(20)));
    EXPECT_FALSE(asked);
    EXPECT_FALSE(is_open());
}

} // namespace
} // namespace zorva::tests
