/*
 * Renders the window icon at compile time and hands out a view of those static pixels.
 */
#include "config/default_icon.h"

#include "config/icon_art.h"

namespace zorva::config {

namespace {
constexpr auto icon_pixels = icon_art::render_fixed<32>();
static_assert(icon_pixels.size() == 4096);
}

WindowIcon default_window_icon()
{
    return WindowIcon { 32, 32, icon_pixels };
}

} // namespace zorva::config
