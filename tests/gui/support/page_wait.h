#pragma once

// Waiting on the GTK main loop in GUI tests: for a condition, or for a page script's value.

#include <chrono>
#include <functional>
#include <string>

#include "core/json_value.h"
#include "core/result.h"
#include "shell/gtk/shell_app.h"

namespace zorva::tests {

// Runs the loop until `condition` holds; false at the deadline.
bool run_main_loop_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Runs `body` as an async function in the web view's page; its value as JSON.
core::Result<core::JsonValue> evaluate_in_page(shell::gtk::ShellApp& shell, const std::string& label,
    const std::string& body, std::chrono::milliseconds timeout);

// The value of a page script that must succeed: one that fails fails the test, and its value is
// then "<script failed>".
core::JsonValue page_value(shell::gtk::ShellApp& shell, const std::string& label, const std::string& body,
    std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace zorva::tests
