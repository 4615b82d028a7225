/*
 * Builds one application shell for the whole test process and lets tests run its main loop,
 * scripts in its pages and commands. The constructor sets up the folders, the application context
 * and the command registry before the shell, because the shell's invoke callback uses the last
 * two. It returns only once the main page has its script object. A missing display gives a null
 * pointer, while a failed setup ends the process. Commands from a page and those made through
 * `call` reach the same registry.
 */
#include "browser/gui/support/browser_shell.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "browser/browser_commands.h"
#include "config/build_profile.h"
#include "config/permissions.h"
#include "config/window_config.h"
#include "gui/support/page_wait.h"
#include "support/plain_temp_folder.h"

namespace zorva::tests {

namespace {
constexpr const char* kMainPage
    = R"(<!doctype html><html><head><meta charset="utf-8"><title>Browser test</title></head><body></body></html>)";
}

BrowserShell* BrowserShell::get()
{
    // Initialised once, on the first call. A null result is kept too, so later calls do not try
    // the display again.
    static BrowserShell* instance = []() -> BrowserShell* {
        if (!gtk_init_check(nullptr, nullptr))
            return nullptr;
        return new BrowserShell();
    }();
    return instance;
}

BrowserShell::BrowserShell()
{
    // The shell lives until the process ends (WebKit is not torn down between tests), and its
    // folder with it.
    static const testing::PlainTempFolder folder;
    if (folder.path().empty()) {
        std::fprintf(stderr, "%s\n", folder.failure().c_str());
        std::abort();
    }
    m_folder = folder.path();
    // Set before the context and the commands exist, so code that reads the variable from then on
    // gets the test's folder. The last argument replaces a value already in the environment.
    setenv("APPDATA", (m_folder / "roaming").c_str(), 1);
    core::AppPaths paths;
    paths.app_data = m_folder / "roaming" / "com.veltrane.desktop";
    paths.local_app_data = m_folder / "local";
    m_app = std::make_unique<core::AppContext>(paths);
    browser::register_browser_commands(m_registry);

    shell::ShellSetup setup;
    setup.main_window = config::main_window_config();
    setup.permissions = config::build_permission_table(config::compiled_profile(), {});
    // The request is ignored: whatever application address is asked for, the same empty page is
    // served.
    setup.serve_app = [](const config::SchemeRequest&) {
        config::SchemeResponse response;
        response.headers = { { "Content-Type", "text/html" } };
        response.body = kMainPage;
        return response;
    };
    setup.serve_asset = [](const config::SchemeRequest&) { return config::SchemeResponse { 404, {}, "" }; };
    setup.web_data_directory = m_folder / "local" / "webview";
    setup.web_cache_directory = m_folder / "local" / "webview-cache";

    // The callback holds `this`, which stays valid because the instance is never deleted.
    setup.invoke = [this](core::CommandRequest request, core::Responder responder) {
        return m_registry.invoke(*m_app, std::move(request), std::move(responder));
    };
    auto built = shell::gtk::ShellApp::build(*m_app, std::move(setup));
    if (!built.ok()) {
        std::fprintf(stderr, "the test shell failed to build: %s\n", built.error().text.c_str());
        std::abort();
    }
    m_shell = built.take_value();
    // A successful build does not mean that the page has loaded, so the page is asked until it
    // answers "object"; without the script object typeof gives "undefined". Both a failed script
    // and a wrong answer lead to another try, until 30 seconds have passed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        auto ready = js("main", "return typeof window.__ZORVA__;", std::chrono::seconds(5));
        if (ready.ok() && ready.value() == "object")
            return;
        // Waits 100 milliseconds by running the main loop and not by sleeping, since the page can
        // load only while the loop runs.
        run_until([] { return false; }, std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "the test page did not start\n");
    std::abort();
}

bool BrowserShell::run_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    return run_main_loop_until(condition, timeout);
}

core::Result<core::JsonValue> BrowserShell::js(
    const std::string& label, const std::string& body, std::chrono::milliseconds timeout)
{
    return evaluate_in_page(*m_shell, label, body, timeout);
}

// Goes straight to the registry, without a page in between. Besides the two forms of a command's
// answer it can return "not found", when the registry does not take the request, or "no answer"
// after 60 seconds, so comparing with the expected text catches these as well.
std::string BrowserShell::call(std::string_view command, const core::JsonValue& arguments)
{
    // The answer may come later through the main loop, so the loop runs while it is awaited.
    std::optional<std::string> answer;
    core::CommandRequest request;
    request.name = std::string(command);
    request.arguments = arguments;
    if (!m_registry.invoke(*m_app, std::move(request), [&answer](core::Answer given) { answer = given.line(); }))
        return "not found";
    if (!run_until([&] { return answer.has_value(); }, std::chrono::seconds(60)))
        return "no answer";
    return *answer;
}

} // namespace zorva::tests
