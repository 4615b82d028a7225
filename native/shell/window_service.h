#pragma once

#include <string_view>

#include "core/result.h"

namespace zorva::shell {

// Full screen of a window by label, for the system family's commands. Provided into the
// AppContext by the shell. Main loop only. An unknown label fails with "window not found".
class WindowService {
public:
    virtual ~WindowService() = default;
    virtual core::Result<void> set_fullscreen(std::string_view window_label, bool fullscreen) = 0;
    // Answers the new state: true when the window is now full screen.
    virtual core::Result<bool> toggle_fullscreen(std::string_view window_label) = 0;
    virtual core::Result<bool> is_fullscreen(std::string_view window_label) = 0;
};

} // namespace zorva::shell
