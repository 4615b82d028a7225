#include <gtest/gtest.h>

#include <unistd.h>

#include "config/build_profile.h"
#include "config/permissions.h"
#include "config/window_config.h"
#include "gui/support/gui_shell.h"
#include "gui/support/page_wait.h"

namespace zorva::tests {
namespace {

constexpr const char* kPage
    = R"(<!doctype html><html><head><meta charset="utf-8"><title>Close test</title></head><body></body></html>)";

// A shell of its own for each case: closing the main window ends it.
class ClosingShell {
public:
    ClosingShell()
    {
        char folder_template[] = "/tmp/zorva-close-XXXXXX";
        m_folder = mkdtemp(folder_template);
        core::AppPaths paths;
        paths.app_data = m_folder / "roaming";
        paths.local_app_data = m_folder / "local";
        m_app = std::make_unique<core::AppContext>(paths);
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
        if (!built.ok()) {
            ADD_FAILURE() << built.error().text;
            return;
        }
        m_shell = built.take_value();
        run_main_loop_until(
            [&] {
                auto ready = js("return typeof window.__ZORVA__;", std::chrono::seconds(2));
                return ready.ok() && ready.value() == "object";
            },
            std::chrono::seconds(30));
    }
    ~ClosingShell()
    {
        m_shell.reset();
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }

    shell::gtk::ShellApp& shell() { return *m_shell; }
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
        ASSERT_TRUE(listening.ok()) << listening.error().text;
    }

private:
    std::filesystem::path m_folder;
    std::unique_ptr<core::AppContext> m_app;
    std::unique_ptr<shell::gtk::ShellApp> m_shell;
};

#define REQUIRE_DISPLAY()                                                                                    \
    if (!GuiShell::get())                                                                                    \
        GTEST_SKIP() << "no display: run under xvfb-run";

TEST(ShellCloseRequest, ThePageThatAnswersClosesTheWindowBeforeThePatienceEnds)
{
    REQUIRE_DISPLAY();
    ClosingShell closing;
    ASSERT_TRUE(closing.is_open());
    closing.listen_for_close_requests(true);
    closing.close_from_the_window_manager();
    EXPECT_TRUE(closing.is_open()); // kept open for the page's answer
    // Well inside the shell's 3 s: only the page's close can have closed it.
    EXPECT_TRUE(run_main_loop_until([&] { return !closing.is_open(); }, std::chrono::milliseconds(2000)));
}

TEST(ShellCloseRequest, APageThatDoesNotAnswerIsAskedOnceAndTheWindowClosesAfterThePatience)
{
    REQUIRE_DISPLAY();
    ClosingShell closing;
    closing.listen_for_close_requests(false);
    closing.close_from_the_window_manager();
    ASSERT_TRUE(run_main_loop_until(
        [&] {
            auto seen = closing.js("return window.closeRequests;");
            return seen.ok() && seen.value() == 1;
        },
        std::chrono::milliseconds(2000)));
    // A second click while the first request waits asks nothing more.
    closing.close_from_the_window_manager();
    auto seen = closing.js("await new Promise((resolve) => setTimeout(resolve, 100)); return window.closeRequests;");
    ASSERT_TRUE(seen.ok()) << seen.error().text;
    EXPECT_EQ(seen.value(), 1);
    EXPECT_TRUE(closing.is_open());
    EXPECT_TRUE(run_main_loop_until([&] { return !closing.is_open(); }, std::chrono::seconds(6)));
}

TEST(ShellCloseRequest, WithoutAListenerTheWindowClosesAtOnce)
{
    REQUIRE_DISPLAY();
    ClosingShell closing;
    closing.close_from_the_window_manager();
    EXPECT_FALSE(closing.is_open());
}

TEST(ShellCloseRequest, ThePagesCloseWithNoRequestPendingClosesAtOnce)
{
    REQUIRE_DISPLAY();
    ClosingShell closing;
    closing.listen_for_close_requests(false);
    // Called after the script has answered: the page goes with its window.
    auto called = closing.js(R"(
            setTimeout(() => window.__ZORVA__.invoke('plugin:window|close',
                { label: window.__ZORVA__.metadata.windowLabel }), 50);
            return true;)");
    ASSERT_TRUE(called.ok()) << called.error().text;
    // Had the page been asked instead, the window would stay for the shell's 3 s.
    EXPECT_TRUE(run_main_loop_until([&] { return !closing.is_open(); }, std::chrono::milliseconds(1000)));
}

} // namespace
} // namespace zorva::tests
