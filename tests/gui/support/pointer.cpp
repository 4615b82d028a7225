/*
 * Finds where page elements sit on the screen and sends pointer and key events through the X
 * server's XTest extension. A test asks for an element's centre, moves the pointer there, then
 * presses, releases or clicks, which act wherever the pointer is. Events are flushed but not
 * waited for, so the GTK main loop must run before a test can see their effect.
 */
#include "gui/support/pointer.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace zorva::tests {

namespace {
Display* x_display()
{
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

void button(bool down)
{
    XTestFakeButtonEvent(x_display(), 1, down ? True : False, CurrentTime);
    // Xlib only queues the request; unflushed, it could sit in the client's buffer while the test
    // waits.
    XFlush(x_display());
}
}

std::optional<ScreenPoint> element_centre(GuiShell& gui, const std::string& selector)
{
    // Quoting makes the selector a JavaScript string literal, so quotes inside it cannot end the
    // call.
    auto found = gui.js("main",
        R"(
        const element = document.querySelector()"
            + core::json_quote(selector) + R"();
        if (!element) return null;
        const box = element.getBoundingClientRect();
        return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };)");
    if (!found.ok() || !found.value().is_object())
        return std::nullopt;
    GtkWidget* view = GTK_WIDGET(gui.shell().view("main"));
    GtkWidget* top = gtk_widget_get_toplevel(view);
    int x = 0, y = 0, origin_x = 0, origin_y = 0;
    // View coordinates become toplevel ones, then the window's origin is added: page y 20, view
    // offset 30 and origin 50 give screen y 100.
    gtk_widget_translate_coordinates(
        view, top, found.value()["x"].get<int>(), found.value()["y"].get<int>(), &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(top), &origin_x, &origin_y);
    return ScreenPoint { origin_x + x, origin_y + y };
}

void move_pointer(ScreenPoint point)
{
    XTestFakeMotionEvent(x_display(), -1, point.x, point.y, CurrentTime);
    XFlush(x_display());
}

void press_button()
{
    button(true);
}

void release_button()
{
    button(false);
}

void tap_key(const char* keysym_name)
{
    KeyCode code = XKeysymToKeycode(x_display(), XStringToKeysym(keysym_name));
    XTestFakeKeyEvent(x_display(), code, True, CurrentTime);
    XTestFakeKeyEvent(x_display(), code, False, CurrentTime);
    XFlush(x_display());
}

void click()
{
    press_button();
    release_button();
}

std::optional<GdkRectangle> shown_tooltip()
{
    std::optional<GdkRectangle> shown;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (gtk_window_get_type_hint(window) != GDK_WINDOW_TYPE_HINT_TOOLTIP
            || !gtk_widget_get_mapped(GTK_WIDGET(window)))
            continue;
        GdkRectangle box {};
        gtk_window_get_position(window, &box.x, &box.y);
        gtk_window_get_size(window, &box.width, &box.height);
        shown = box;
    }
    // The list is the caller's to free, the windows in it are not.
    g_list_free(windows);
    return shown;
}

} // namespace zorva::tests
