#pragma once

// Full screen of the calling window. The windows belong to the shell, which provides a
// WindowControl into the application context; without one (zorva-invoke, no window) the
// commands that need it answer that they need a window.

#include <string_view>

#include "core/result.h"

namespace zorva::platform {

class WindowControl {
public:
    virtual ~WindowControl() = default;
    // Main loop only. An unknown label fails with "window not found".
    virtual core::Result<void> set_fullscreen(std::string_view window_label, bool fullscreen) = 0;
    virtual core::Result<bool> is_fullscreen(std::string_view window_label) = 0;
};

} // namespace zorva::platform
