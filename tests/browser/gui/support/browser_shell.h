#pragma once

// One application shell with the browser commands and the WebKit embedded pages, on the display
// the test runs under, with a loopback server for the embedded pages.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/app_context.h"
#include "core/registry.h"
#include "gui/support/loopback_server.h"
#include "shell/gtk/shell_app.h"

namespace zorva::tests {

class BrowserShell {
public:
    // nullptr when there is no display.
    static BrowserShell* get();

    // Runs `body` as an async function in the web view's page; its value as JSON.
    core::Result<core::JsonValue> js(const std::string& label, const std::string& body,
        std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool run_until(
        const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // "ok <json>" or "error <json string>".
    std::string call(std::string_view command, const core::JsonValue& arguments = core::JsonValue::object());

    shell::gtk::ShellApp& shell() { return *m_shell; }
    core::AppContext& app() { return *m_app; }
    LoopbackServer& server() { return m_server; }
    const std::filesystem::path& folder() const { return m_folder; }

private:
    BrowserShell();
    std::filesystem::path m_folder;
    std::unique_ptr<core::AppContext> m_app;
    core::CommandRegistry m_registry;
    LoopbackServer m_server;
    std::unique_ptr<shell::gtk::ShellApp> m_shell;
};

} // namespace zorva::tests
