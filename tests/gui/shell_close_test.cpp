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
    close_from_the_window_manager();
    EXPECT_TRUE(is_open()); // kept open for the page's answer
    // Well inside the shell's 3 s: only the page's close can have closed it.
    EXPECT_TRUE(run_main_loop_until([&] { return !is_open(); }, std::chrono::milliseconds(2000)));
}

TEST_F(ShellCloseRequest, APageThatDoesNotAnswerIsAskedOnceAndTheWindowClosesAfterThePatience)
{
    listen_for_close_requests(false);
    close_from_the_window_manager();
    ASSERT_TRUE(run_main_loop_until(
        [&] {
            auto seen = js("return window.closeRequests;");
            return seen.ok() && seen.value() == 1;
        },
        std::chrono::milliseconds(2000)));
    // A second click while the first request waits asks nothing more.
    close_from_the_window_manager();
    auto seen = js("await new Promise((resolve) => setTimeout(resolve, 100)); return window.closeRequests;");
    ASSERT_OK(seen);
    EXPECT_EQ(seen.value(), 1);
    EXPECT_TRUE(is_open());
    EXPECT_TRUE(run_main_loop_until([&] { return !is_open(); }, std::chrono::seconds(6)));
}

// A page still saving says so every second (as the page's close guard does) and closes once its
// save lands, which may be well past the patience.
TEST_F(ShellCloseRequest, APageStillSavingKeepsTheWindowOpenUntilItCloses)
{
    hold_while_saving(1000);
    close_from_the_window_manager();
    // Five answered holds span at least four seconds, past the 3 s the shell waits unasked.
    ASSERT_TRUE(run_main_loop_until(
        [&] {
            auto holds = js("return window.holds;");
            return holds.ok() && holds.value().is_number() && holds.value().get<int>() >= 5;
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(is_open());
    ASSERT_OK(js("window.finishSave(); return true;"));
    EXPECT_TRUE(run_main_loop_until([&] { return !is_open(); }, std::chrono::seconds(10)));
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
    // Called after the script has answered: the page goes with its window.
    auto called = js(R"(
            setTimeout(() => window.__ZORVA__.invoke('plugin:window|close',
                { label: window.__ZORVA__.metadata.windowLabel }), 50);
            return true;)");
    ASSERT_OK(called);
    // Had the page been asked instead, the window would stay for the shell's 3 s.
    EXPECT_TRUE(run_main_loop_until([&] { return !is_open(); }, std::chrono::milliseconds(1000)));
}

} // namespace
} // namespace zorva::tests
