#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace zorva::shell {

// A keyboard shortcut such as "F11" or "CommandOrControl+Shift+K". On Linux "Command" and
// "CommandOrControl" mean Control.
struct Accelerator {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool super = false;
    std::string key; // an X keysym name: "F11", "k", "space", "Return"
};

// Fails with "invalid shortcut <text>" for an empty part, an unknown modifier or no key.
core::Result<Accelerator> parse_accelerator(std::string_view text);

} // namespace zorva::shell
