#include "shell/gtk/caret_rest.h"

#include <algorithm>

namespace zorva::shell::gtk {

namespace {
bool blinks(GtkSettings* settings)
{
    gboolean blink = FALSE;
    g_object_get(settings, "gtk-cursor-blink", &blink, nullptr);
    return blink;
}

// Read at each press, so that a change of the desktop's setting counts from the next one.
guint timeout_milliseconds(GtkSettings* settings)
{
    gint seconds = 10;
    g_object_get(settings, "gtk-cursor-blink-timeout", &seconds, nullptr);
    // "Never" is G_MAXINT: a day will do.
    return static_cast<guint>(std::clamp(seconds, 1, 24 * 60 * 60)) * 1000;
}
}

CaretRest::CaretRest()
    : m_settings(gtk_settings_get_default())
{
    if (m_settings)
        arm();
}

CaretRest::~CaretRest()
{
    if (m_timer)
        g_source_remove(m_timer);
    if (m_paused)
        g_object_set(m_settings, "gtk-cursor-blink", TRUE, nullptr);
}

void CaretRest::pressed()
{
    if (!m_settings)
        return;
    if (m_paused) {
        m_paused = false;
        // The engine takes the setting at once and blinks again from the caret's next move, which
        // the press usually is.
        g_object_set(m_settings, "gtk-cursor-blink", TRUE, nullptr);
    }
    arm();
}

void CaretRest::arm()
{
    if (m_timer)
        g_source_remove(m_timer);
    m_timer = g_timeout_add(timeout_milliseconds(m_settings), &CaretRest::on_timer, this);
}

gboolean CaretRest::on_timer(gpointer data)
{
    auto& self = *static_cast<CaretRest*>(data);
    self.m_timer = 0;
    if (blinks(self.m_settings)) {
        self.m_paused = true;
        g_object_set(self.m_settings, "gtk-cursor-blink", FALSE, nullptr);
    }
    return G_SOURCE_REMOVE;
}

} // namespace zorva::shell::gtk
