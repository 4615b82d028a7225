#pragma once

#include <cstdint>
#include <span>

namespace zorva::config {

struct WindowIcon {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba; // 8-bit red, green, blue, alpha; rows from the top
};

// The 32 x 32 icon the main window shows (task bar, window switcher), computed at compile time.
WindowIcon default_window_icon();

} // namespace zorva::config
