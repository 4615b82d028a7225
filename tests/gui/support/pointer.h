#pragma once

// Real pointer and key input for GUI tests: moves and presses go through the X server (XTest), as a
// person's mouse gives them, so the window manager, GTK and the engine all take part.

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "gui/support/gui_shell.h"

namespace zorva::tests {

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// The centre of the first element matching `selector` in the main page, in root-window
// coordinates; nullopt when there is none.
std::optional<ScreenPoint> element_centre(GuiShell& gui, const std::string& selector);

void move_pointer(ScreenPoint point);
void press_button();
void release_button();
// A press and a release where the pointer is.
void click();

// A press and a release of the key with that X key symbol name ("F11"), as a keyboard gives them.
void tap_key(const char* keysym_name);

// The rectangle (root-window coordinates) of the tooltip window shown now, if any.
std::optional<GdkRectangle> shown_tooltip();

} // namespace zorva::tests
