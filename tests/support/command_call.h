#pragma once

// Calling a command in a test: its answer as one line, "ok <json>", "error <json string>" or
// "not found" for a name that is not registered.

#include <string>
#include <string_view>

#include "core/registry.h"

namespace zorva::testing {

inline std::string call_command(const core::CommandRegistry& registry, core::AppContext& app, std::string_view name,
    core::JsonValue arguments = core::JsonValue::object())
{
    auto answer = core::invoke_and_wait(registry, app, name, std::move(arguments));
    return answer ? answer->line() : "not found";
}

} // namespace zorva::testing
