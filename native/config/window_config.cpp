#include "config/window_config.h"

namespace zorva::config {

// Every value is the record's default; the defaults are the main window's settings.
WindowConfig main_window_config()
{
    return WindowConfig {};
}

} // namespace zorva::config
