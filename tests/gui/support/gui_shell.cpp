/*
 * Builds the one application shell that the GUI tests of a process share and waits until its page
 * can answer scripts. The constructor registers the test commands and the loopback answers first,
 * then assembles the setup (permissions, page and asset handlers, plugins) and hands it to
 * ShellApp::build. Calls from the page come back through the invoke handler into m_registry, with
 * m_app as their context. A failure during construction prints its reason and aborts the process,
 * since no test could run without the shell.
 */
#include "gui/support/gui_shell.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "config/asset_scheme.h"
#include "config/build_profile.h"
#include "config/permissions.h"
#include "gui/support/page_wait.h"
#include "shell/plugins.h"
#include "support/plain_temp_folder.h"

namespace zorva::tests {

namespace {
constexpr const char* kMainPage
    = R"(<!doctype html><html><head><meta charset="utf-8"><title>Shell test</title></head>
<body><button id="run">Run</button><div id="out"></div>
<div id="drag" data-zorva-drag-region style="width:200px;height:40px"></div></body></html>)";

// Test commands get the same grant as the application's own commands.
void grant_like_the_application(config::PermissionTable& table, const std::string& name)
{
    // at() throws if the source entry is absent, so a renamed command shows up here and not as a
    // puzzling ACL refusal in the tests.
    table.allowed[name] = table.allowed.at("config_get_storage_path");
}
}

GuiShell* GuiShell::get()
{
    // The static is initialised on the first call and keeps its result, including nullptr: without
    // a display, later calls return nullptr without trying again. gtk_init_check reports a missing
    // display instead of ending the process, which lets the tests skip.
    static GuiShell* instance = []() -> GuiShell* {
        if (!gtk_init_check(nullptr, nullptr))
            return nullptr;
        return new GuiShell();
    }();
    return instance;
}

GuiShell::GuiShell()
{
    // The shell lives until the process ends (WebKit is not torn down between tests), and its
    // folder with it.
    static const testing::PlainTempFolder folder;
    if (folder.path().empty()) {
        std::fprintf(stderr, "%s\n", folder.failure().c_str());
        std::abort();
    }
    m_folder = folder.path();
    core::AppPaths paths;
    // Both data roots lie in the temporary folder, so whatever is stored under them stays apart
    // from the user's own data.
    paths.app_data = m_folder / "roaming";
    paths.local_app_data = m_folder / "local";
    m_app = std::make_unique<core::AppContext>(paths);

    // Counts its calls so that a test can tell whether a request reached the handler. The counter
    // is atomic, and test_async_echo leaves it alone.
    m_registry.add(
        "test_echo_command",
        [this](std::string text) -> core::Result<std::string> {
            ++echo_calls;
            return text;
        },
        core::arg<std::string>("text"));
    m_registry.add(
        "test_fail_command", []() -> core::Result<void> { return core::fail("it failed on purpose"); });
    m_registry.add_async(
        "test_async_echo", [](std::string text) -> core::Result<std::string> { return text; },
        core::arg<std::string>("text"));
    // Returns success without waiting for the thread, so the event may arrive after the command's
    // answer. The thread copies event because the parameter is gone once the handler returns; app
    // can be taken by reference because the shell, which owns it, is never deleted.
    m_registry.add(
        "test_emit_from_worker",
        [](core::AppContext& app, std::string event) -> core::Result<void> {
            // Emitted from a thread of its own, as the terminal's reader thread does.
            std::thread([&app, event] {
                app.events().emit(event, core::JsonValue { { "from", "worker" } });
            }).detach();
            return core::success();
        },
        core::arg<std::string>("event"));

    m_server.set("/remote.html",
        { 200, "text/html",
            "<!doctype html><html><head><title>Remote</title></head><body>remote</body></html>", "" });
    m_server.set("/data.json", { 200, "application/json", R"({"answer":42})", "X-Fixture: yes\r\n" });
    m_server.set("/redirect-out", { 302, "text/plain", "", "Location: http://127.0.0.2:9/elsewhere\r\n" });

    shell::ShellSetup setup;
    setup.main_window = config::main_window_config();
    // The server picked its port when the member was constructed, before this body began, so
    // origin() is already final here.
    setup.permissions = config::build_permission_table(config::compiled_profile(), { m_server.origin() });
    // Must come before the setup is moved into build; a command without a grant is refused by the
    // ACL and never gets to the registry.
    for (const char* name :
        { "test_echo_command", "test_fail_command", "test_async_echo", "test_emit_from_worker" })
        grant_like_the_application(setup.permissions, name);
    setup.serve_app = [](const config::SchemeRequest& request) {
        config::SchemeResponse response;
        response.headers = { { "Content-Type", "text/html" } };
        response.body = kMainPage;
        if (request.url.find("/index.html") == std::string::npos && request.url != "app://localhost/") {
            response.status = 404;
            response.body = "not found";
        }
        return response;
    };
    setup.serve_asset = [](const config::SchemeRequest& request) {
        return config::asset_protocol_handler(request, "app://localhost");
    };
    setup.web_data_directory = m_folder / "local" / "webview";
    setup.web_cache_directory = m_folder / "local" / "webview-cache";

    // Captures this, so the registry and the context must outlive the shell; all three are members
    // of an object that is never deleted.
    setup.invoke = [this](core::CommandRequest request, core::Responder responder) {
        return m_registry.invoke(*m_app, std::move(request), std::move(responder));
    };
    // The factories receive the general host. Casting it to a ShellApp reference throws
    // std::bad_cast if the host is of another type, so a mismatch cannot go on as a null pointer.
    setup.plugins
        .add("dialog",
            [](shell::PluginHost& host) -> core::Result<std::unique_ptr<shell::Plugin>> {
                return shell::gtk::make_dialog_plugin(dynamic_cast<shell::gtk::ShellApp&>(host));
            })
        .add("http",
            [this](shell::PluginHost& host) -> core::Result<std::unique_ptr<shell::Plugin>> {
                auto& app = dynamic_cast<shell::gtk::ShellApp&>(host);
                // The cookie path lies in this folder, so the folder is made first; an existing
                // one is no error.
                std::filesystem::create_directories(m_folder / "local");
                return shell::make_http_plugin(host, app.permissions(), m_folder / "local" / ".cookies");
            })
        .add("opener",
            [](shell::PluginHost& host) -> core::Result<std::unique_ptr<shell::Plugin>> {
                return shell::make_opener_plugin(host.app(), dynamic_cast<shell::gtk::ShellApp&>(host).permissions());
            })
        .add("global-shortcut", [](shell::PluginHost& host) -> core::Result<std::unique_ptr<shell::Plugin>> {
            return shell::gtk::make_global_shortcut_plugin(dynamic_cast<shell::gtk::ShellApp&>(host));
        });
    auto built = shell::gtk::ShellApp::build(*m_app, std::move(setup));
    if (!built.ok()) {
        std::fprintf(stderr, "the test shell failed to build: %s\n", built.error().text.c_str());
        std::abort();
    }
    // Has to be set before the loop below, because js dereferences m_shell.
    m_shell = built.take_value();
    // The page is ready when its bridge answers.
    core::Result<core::JsonValue> ready = core::JsonValue();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        ready = js("main", "return location.href + ' ' + typeof window.__ZORVA__;", std::chrono::seconds(5));
        if (ready.ok() && ready.value().is_string() && ready.value().get<std::string>().ends_with(" object"))
            return;
        // A condition that never holds makes this a pause of 100 ms during which the main loop
        // keeps running. A plain sleep would stop the loop that the page needs to load.
        run_until([] { return false; }, std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "the test page did not start: %s\n",
        ready.ok() ? ready.value().dump().c_str() : ready.error().text.c_str());
    std::abort();
}

bool GuiShell::run_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    return run_main_loop_until(condition, timeout);
}

core::Result<core::JsonValue> GuiShell::js(
    const std::string& label, const std::string& body, std::chrono::milliseconds timeout)
{
    return evaluate_in_page(*m_shell, label, body, timeout);
}

} // namespace zorva::tests
