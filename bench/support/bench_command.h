// Calling a command through the registry as the page's request does, for the native benchmarks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/registry.h"

namespace zorva::bench {

// A failed call would time the error path instead of the work, so it ends the benchmark.
inline core::Answer invoke_or_exit(const core::CommandRegistry& registry, core::AppContext& app, std::string_view name,
    core::JsonValue arguments)
{
    auto answer = core::invoke_and_wait(registry, app, name, std::move(arguments));
    if (!answer || !answer->ok) {
        std::fprintf(stderr, "bench: %.*s failed: %s\n", int(name.size()), name.data(),
            answer ? answer->body.c_str() : "not registered");
        std::exit(1);
    }
    return std::move(*answer);
}

} // namespace zorva::bench
