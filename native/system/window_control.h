#pragma once

// Full screen of the calling window, through the platform::WindowControl that the shell provides
// into the application context; without one (zorva-invoke, no window) the commands answer
// kNoWindowText.

#include <string_view>

#include "core/registry.h"
#include "core/result.h"
#include "platform/window_control.h"

namespace zorva::system {

inline constexpr std::string_view kNoWindowText = "full screen needs an application window";

core::Result<void> window_set_fullscreen(core::CommandContext& context, bool fullscreen);
// Sets the opposite of the current state (a failing query counts as not full screen) and answers
// the state set.
core::Result<bool> window_toggle_fullscreen(core::CommandContext& context);
core::Result<bool> window_is_fullscreen(core::CommandContext& context);

} // namespace zorva::system
