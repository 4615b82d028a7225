#pragma once

// One application shell per GUI test binary, on the display the test runs under (xvfb-run), with
// test commands, test pages and a loopback server.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/app_context.h"
#include "core/registry.h"
#include "gui/support/loopback_server.h"
#include "gui/support/page_wait.h"
#include "shell/gtk/shell_app.h"

namespace zorva::tests {

class GuiShell {
public:
    // nullptr when there is no display.
    static GuiShell* get();

    // Runs `body` as an async function in the web view's page; its value as JSON.
    core::Result<core::JsonValue> js(const std::string& label, const std::string& body,
        std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Runs the loop until `condition` holds; false at the deadline.
    bool run_until(
        const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    shell::gtk::ShellApp& shell() { return *m_shell; }
    LoopbackServer& server() { return m_server; }
    std::atomic<int> echo_calls { 0 };

private:
    GuiShell();
    std::filesystem::path m_folder;
    std::unique_ptr<core::AppContext> m_app;
    core::CommandRegistry m_registry;
    LoopbackServer m_server;
    std::unique_ptr<shell::gtk::ShellApp> m_shell;
};

// The value of a page script that must succeed (see page_value).
inline core::JsonValue run(GuiShell& gui, const std::string& body, const std::string& label = "main")
{
    return page_value(gui.shell(), label, body);
}

// Declares `gui`, the test binary's shell, or skips the test without a display.
#define REQUIRE_SHELL()                                                                                      \
    GuiShell* gui = GuiShell::get();                                                                         \
    if (!gui)                                                                                                \
        GTEST_SKIP() << "no display: run under xvfb-run";

} // namespace zorva::tests
