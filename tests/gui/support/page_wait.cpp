/*
 * Lets a test wait for the page while the GLib main loop keeps running, as scripts deliver their
 * results through that loop. page_value builds on evaluate_in_page, which starts a script and
 * waits in run_main_loop_until.
 */
#include "gui/support/page_wait.h"

#include <memory>
#include <optional>

#include <glib.h>

#include "support/result_checks.h"

namespace zorva::tests {

bool run_main_loop_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // A short periodic source keeps the blocking iteration waking up to look at the clock.
    guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = false;
    // The condition is checked before the clock, so one that already holds succeeds even with a
    // zero timeout. The iteration blocks until some source is ready, and the tick limits an idle
    // wait to about 20 ms.
    while (!(held = condition()) && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    // The tick asks to continue each time, so it would keep firing after the return if it were not
    // removed.
    g_source_remove(tick);
    return held;
}

core::Result<core::JsonValue> evaluate_in_page(shell::gtk::ShellApp& shell, const std::string& label,
    const std::string& body, std::chrono::milliseconds timeout)
{
    // The callback shares ownership of the result, so an answer that comes after the timeout still
    // has somewhere to go once this function has returned. The optional keeps "no answer yet"
    // apart from an answer that is itself a failure.
    auto result = std::make_shared<std::optional<core::Result<core::JsonValue>>>();
    shell.evaluate_script(
        label, body, [result](core::Result<core::JsonValue> value) { result->emplace(std::move(value)); });
    if (!run_main_loop_until([&] { return result->has_value(); }, timeout))
        return core::fail("the script did not finish in time");
    return std::move(**result);
}

core::JsonValue page_value(shell::gtk::ShellApp& shell, const std::string& label, const std::string& body,
    std::chrono::milliseconds timeout)
{
    auto result = evaluate_in_page(shell, label, body, timeout);
    // Records the failure without ending the test, so a value must still be returned; the
    // placeholder text then shows up in the caller's comparisons.
    EXPECT_OK(result);
    return result.ok() ? result.take_value() : core::JsonValue("<script failed>");
}

} // namespace zorva::tests
