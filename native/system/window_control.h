#pragma once

// Full screen of the calling window. The window belongs to the shell, which provides a
// WindowControl into the application context; without one (zorva-invoke, no window) the commands
// answer kNoWindowText.

#include <string_view>

#include "core/registry.h"
#include "core/result.h"

namespace zorva::system {

inline constexpr std::string_view kNoWindowText = "full screen needs an application window";

class WindowControl {
public:
    virtual ~WindowControl() = default;
    // Main loop only. The shell's own failure texts are answered unchanged.
    virtual core::Result<void> set_fullscreen(std::string_view window_label, bool fullscreen) = 0;
    virtual core::Result<bool> is_fullscreen(std::string_view window_label) = 0;
};

core::Result<void> window_set_fullscreen(core::CommandContext& context, bool fullscreen);
// Sets the opposite of the current state (a failing query counts as not full screen) and answers
// the state set.
core::Result<bool> window_toggle_fullscreen(core::CommandContext& context);
core::Result<bool> window_is_fullscreen(core::CommandContext& context);

} // namespace zorva::system
