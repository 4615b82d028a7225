#pragma once

// A text caret left alone stops blinking, as in GTK's own fields: once no key or button has been
// pressed in the application's views for the desktop's blink timeout (gtk-cursor-blink-timeout,
// 10 s by default), the caret stays drawn, and the next press lets it blink again. Each blink
// redraws the page, which in software drawing kept the web process busy at rest whenever a field
// held the focus (the terminal's command line does while its pane is open). A desktop that does
// not blink is left as it is.
//
// Main loop only.

#include <gtk/gtk.h>

namespace zorva::shell::gtk {

class CaretRest {
public:
    CaretRest();
    ~CaretRest();
    CaretRest(const CaretRest&) = delete;
    CaretRest& operator=(const CaretRest&) = delete;

    // A key or button press in one of the views.
    void pressed();

private:
    void arm();
    static gboolean on_timer(gpointer self);

    GtkSettings* m_settings = nullptr;
    guint m_timer = 0;
    bool m_paused = false; // blinking was turned off here, not by the desktop
};

} // namespace zorva::shell::gtk
