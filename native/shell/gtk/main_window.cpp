// The main window: its web context with the application's schemes, the GTK window made from the
// configuration, its web view, and what the window manager tells it (moves, sizes, full screen,
// a request to close).
#include <algorithm>

#include "core/json.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/shell_app.h"
#include "shell/gtk/shell_app_parts.h"

namespace zorva::shell::gtk {

// Builds the web context of the main window, and the caller takes over the reference it returns.
// An incognito configuration gets a data manager that lives in memory, any other one keeps its
// data under the two configured directories.
WebKitWebContext* ShellApp::make_main_context()
{
    const config::WindowConfig& config = m_setup.main_window;
    // The overload with an error code does not throw, so a directory that cannot be made does not
    // end the start here.
    std::error_code error;
    std::filesystem::create_directories(m_setup.web_data_directory, error);
    std::filesystem::create_directories(m_setup.web_cache_directory, error);
    GObjectPtr<WebKitWebsiteDataManager> data(config.incognito
            ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new("base-data-directory", m_setup.web_data_directory.c_str(),
                "base-cache-directory", m_setup.web_cache_directory.c_str(), nullptr));
    // The context takes its own reference to the data manager, so the one held by the smart
    // pointer can go when this method returns.
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data.get());
    if (!config.incognito) {
        auto cookies = m_setup.web_data_directory / "cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
            cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    // The schemes must be known before a view on this context loads anything, since the start
    // address is normally one of them.
    register_schemes(context);

    if (m_setup.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        // The plus sign turns the lambda into a plain function pointer, which as_callback needs to
        // deduce its type. A lambda that captures would not compile here, so the shell travels as
        // the signal's data.
        g_signal_connect(context, "automation-started",
            as_callback(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                WebKitApplicationInfo* info = webkit_application_info_new();
                webkit_application_info_set_name(info, "zorva");
                webkit_application_info_set_version(info, 1, 0, 0);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                // An automation session is given the existing main view instead of a new one. The
                // view is looked up when the session asks, because it does not exist yet while the
                // context is being made.
                g_signal_connect(session, "create-web-view",
                    as_callback(+[](WebKitAutomationSession*, gpointer shell) -> WebKitWebView* {
                        auto& self = *static_cast<ShellApp*>(shell);
                        return self.view(self.main_label());
                    }),
                    data);
            }),
            this);
    }
    return context;
}

// Fills in the widget and overlay of the given record and shows nothing yet. GTK owns the toplevel
// until it is destroyed, so the returned pointer is borrowed.
GtkWindow* ShellApp::make_main_window(Window& window)
{
    const config::WindowConfig& config = m_setup.main_window;
    GtkWindow* gtk_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    window.widget = gtk_window;
    gtk_window_set_title(gtk_window, config.title.c_str());
    gtk_window_set_default_size(gtk_window, static_cast<int>(config.width), static_cast<int>(config.height));
    GdkGeometry geometry {};
    int hints = 0;
    // One limit alone is enough to set the hint, and the missing one becomes 0, which is no limit:
    // a minimum width of 400 alone gives 400 by 0.
    if (config.min_width || config.min_height) {
        geometry.min_width = static_cast<int>(config.min_width.value_or(0));
        geometry.min_height = static_cast<int>(config.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    // Here 0 would be a real limit, so a missing maximum becomes the largest short, 32767,
    // instead.
    if (config.max_width || config.max_height) {
        geometry.max_width = static_cast<int>(config.max_width.value_or(G_MAXSHORT));
        geometry.max_height = static_cast<int>(config.max_height.value_or(G_MAXSHORT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GdkWindowHints(hints));
    gtk_window_set_decorated(gtk_window, config.decorations);
    gtk_window_set_resizable(gtk_window, config.resizable);
    gtk_window_set_deletable(gtk_window, config.closable);
    gtk_window_set_accept_focus(gtk_window, config.focusable);
    gtk_window_set_keep_above(gtk_window, config.always_on_top);
    gtk_window_set_keep_below(gtk_window, config.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
    if (config.center)
        gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    // A position needs both coordinates; one alone is ignored.
    if (config.x && config.y)
        gtk_window_move(gtk_window, static_cast<int>(*config.x), static_cast<int>(*config.y));
    const config::WindowIcon& icon = m_setup.icon;
    // The pixels are RGBA, four bytes each, with no padding between rows, so an icon of 32 by 32
    // needs 4096 bytes. A shorter buffer is skipped, because the pixbuf would read past its end.
    if (icon.width > 0 && icon.rgba.size() >= static_cast<std::size_t>(icon.width * icon.height * 4)) {
        GdkPixbuf* pixels = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
            icon.height, icon.width * 4, nullptr, nullptr);
        GdkPixbuf* copy = gdk_pixbuf_copy(pixels); // the window keeps its own pixels
        gtk_window_set_icon(gtk_window, copy);
        g_object_unref(copy);
        g_object_unref(pixels);
    }
    // Opaque black until the page paints.
    GtkCssProvider* css = gtk_css_provider_new();
    // CSS takes the colours as 0 to 255 but alpha as 0 to 1, so an alpha of 255 is written as 1
    // and 51 as 0.2.
    std::string rule = fmt::format("window {{ background-color: rgba({},{},{},{}); }}",
        config.background_color.red, config.background_color.green, config.background_color.blue,
        config.background_color.alpha / 255.0);
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(gtk_window)),
        GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    window.overlay = GTK_OVERLAY(gtk_overlay_new());
    gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(window.overlay));
    return gtk_window;
}

// Builds the context, the window and its view, records both, and only then loads the page and
// shows the window. The handlers look windows and views up by label, so the records must exist
// before events arrive.
core::Result<void> ShellApp::open_main_window()
{
    const config::WindowConfig& config = m_setup.main_window;
    m_context = make_main_context();

    auto window = std::make_unique<Window>();
    window->label = config.label;
    GtkWindow* gtk_window = make_main_window(*window);

    WebKitSettings* settings = webkit_settings_new();
    if (config.user_agent)
        webkit_settings_set_user_agent(settings, config.user_agent->c_str());
    webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
    // Left unset, the option keeps WebKit's own default.
    if (config.devtools)
        webkit_settings_set_enable_developer_extras(settings, *config.devtools);
    WebKitWebView* widget = make_web_view(m_context, config.label, config.label, settings, m_setup.automation);
    // Unlike the CSS rule, GdkRGBA wants all four channels from 0 to 1.
    GdkRGBA background { config.background_color.red / 255.0, config.background_color.green / 255.0,
        config.background_color.blue / 255.0, config.background_color.alpha / 255.0 };
    webkit_web_view_set_background_color(widget, &background);
    gtk_container_add(GTK_CONTAINER(window->overlay), GTK_WIDGET(widget));

    auto view = std::make_unique<View>();
    view->label = config.label;
    view->window_label = config.label;
    view->widget = widget;
    // Recorded before the load below, because script messages and asset requests from the page are
    // answered only if its view is found.
    add_view(std::move(view));

    // The reference stays good after the move: the map takes over the pointer, while the window
    // itself stays where it is on the heap.
    Window& window_ref = *window;
    m_windows.emplace(window->label, std::move(window));
    connect_window_signals(window_ref);

    // A start address from the setup wins. Otherwise an address with a scheme is used as it is,
    // and a bare path such as index.html is put after the application's origin and a slash.
    std::string start = m_setup.start_url             ? *m_setup.start_url
        : config.url.find("://") != std::string::npos ? config.url
                                                      : fmt::format("{}/{}", kAppOrigin, config.url);
    webkit_web_view_load_uri(widget, start.c_str());
    if (config.visible) {
        gtk_widget_show_all(GTK_WIDGET(gtk_window));
        if (config.focus)
            gtk_window_present(gtk_window);
    }
    if (config.maximized)
        gtk_window_maximize(gtk_window);
    if (config.fullscreen)
        gtk_window_fullscreen(gtk_window);
    return core::success();
}

// Each connection owns a Target of its own, freed when the handler is disconnected. The Target
// only borrows the window, so the record must outlive the widget.
void ShellApp::connect_window_signals(Window& window)
{
    struct Target {
        ShellApp* shell;
        Window* window;
    };
    GtkWindow* widget = window.widget;
    connect_owned(widget, "destroy", as_callback(+[](GtkWidget*, gpointer data) {
        auto& target = *static_cast<Target*>(data);
        Window& window = *target.window;
        // The record can outlive its widget; a null widget is how close_window, hold_close and the
        // timer know that the window is gone.
        window.widget = nullptr;
        // A pending timer is cancelled here. When the timer itself destroys the window it has
        // already cleared this id, so a running source is not removed a second time.
        if (window.close_timer) {
            g_source_remove(window.close_timer);
            window.close_timer = 0;
        }
        // Closing the main window ends the event loop.
        if (window.label == target.shell->main_label())
            target.shell->quit(0);
    }),
        Target { this, &window });
    connect_owned(widget, "delete-event",
        as_callback(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            auto& target = *static_cast<Target*>(data);
            // TRUE stops GTK from destroying the window; FALSE lets it go on.
            return target.shell->on_delete_event(*target.window) ? TRUE : FALSE;
        }),
        Target { this, &window });
    connect_owned(widget, "window-state-event",
        as_callback(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
            auto& window = *static_cast<Target*>(data)->window;
            // The event also reports other state changes, so the flag is touched only when full
            // screen is among them.
            if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
                window.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
            return FALSE;
        }),
        Target { this, &window });
    connect_owned(widget, "configure-event",
        as_callback(+[](GtkWidget*, GdkEventConfigure* event, gpointer data) -> gboolean {
            auto& target = *static_cast<Target*>(data);
            Window& window = *target.window;
            // GTK sends this event for moves and resizes alike. Comparing with the stored values
            // tells them apart: going from 100, 100 to 120, 100 at the same size delivers only the
            // move. The values are stored before the delivery, so a listener that reads them sees
            // the new ones.
            if (event->x != window.x || event->y != window.y) {
                window.x = event->x;
                window.y = event->y;
                target.shell->deliver_event(
                    "zorva://moved", core::JsonValue { { "x", event->x }, { "y", event->y } }, window.label);
            }
            if (event->width != window.width || event->height != window.height) {
                window.width = event->width;
                window.height = event->height;
                target.shell->deliver_event("zorva://resized",
                    core::JsonValue { { "width", event->width }, { "height", event->height } }, window.label);
            }
            return FALSE;
        }),
        Target { this, &window });
}

// Decides what a close request from the window manager does: true keeps the window open while the
// page decides, false lets GTK destroy it. Only the main window asks its page.
bool ShellApp::on_delete_event(Window& window)
{
    if (window.label != main_label())
        return false;
    if (window.close_timer || window.closing)
        return true; // already asked: the page, or the timer, closes the window
    // A page that does not listen could never answer: the window closes at once, as without a
    // request.
    if (m_events.deliveries(kCloseRequestedEvent, core::JsonValue(), window.label).empty())
        return false;
    // Taken once per request and left alone by hold_close, so that repeated holds count against
    // the same start.
    window.close_requested_at = g_get_monotonic_time();
    // Armed before the event goes out, because hold_close does nothing without a running timer.
    arm_close_timer(window, kClosePatienceMs);
    deliver_event(std::string(kCloseRequestedEvent), core::JsonValue(), window.label);
    return true;
}

// Replaces any timer the window has, so at most one runs. The callback keeps the label instead of
// a pointer and looks the window up again when it fires.
void ShellApp::arm_close_timer(Window& window, unsigned delay_ms)
{
    struct Target {
        ShellApp* shell;
        std::string label;
    };
    if (window.close_timer)
        g_source_remove(window.close_timer);
    window.close_timer = g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms,
        [](gpointer data) -> gboolean {
            auto& target = *static_cast<Target*>(data);
            if (Window* found = target.shell->find_window(target.label)) {
                // Cleared before the destroy, whose handler would otherwise remove the source that
                // is running now.
                found->close_timer = 0;
                if (found->widget)
                    gtk_widget_destroy(GTK_WIDGET(found->widget));
            }
            return G_SOURCE_REMOVE;
        },
        std::make_unique<Target>(Target { this, window.label }).release(),
        [](gpointer data) { std::unique_ptr<Target>(static_cast<Target*>(data)).reset(); });
}

// Gives the page more time to answer a close request; without a pending one it does nothing.
void ShellApp::hold_close(std::string_view label)
{
    Window* window = find_window(label);
    if (!window || !window->widget || !window->close_timer)
        return;
    // The monotonic clock counts microseconds, hence the division.
    gint64 waited_ms = (g_get_monotonic_time() - window->close_requested_at) / 1000;
    gint64 left_ms = static_cast<gint64>(kCloseHardLimitMs) - waited_ms;
    if (left_ms <= 0)
        return; // the running timer ends the wait
    // The wait starts afresh but never passes the hard limit. With a patience of 2000 and a limit
    // of 10000, a hold after 3000 arms 2000, and one after 9500 arms only the 500 left.
    arm_close_timer(*window, static_cast<unsigned>(std::min<gint64>(kClosePatienceMs, left_ms)));
}

// Closes a window without asking its page, and fails if the label is unknown or the widget is
// already gone.
core::Result<void> ShellApp::close_window(std::string_view label)
{
    Window* window = find_window(label);
    if (!window || !window->widget)
        return core::fail("window not found");
    // The decision is made, so the timer must not fire before the posted close runs.
    if (window->close_timer) {
        g_source_remove(window->close_timer);
        window->close_timer = 0;
    }
    // On the next turn of the loop, so that the page's call that asked for it is answered first.
    window->closing = true;
    // The task may run after the shell has ended, so it checks the alive flag before touching it.
    // The window is looked up again because it may have been destroyed meanwhile; a second close
    // then finds no widget and does nothing.
    m_loop.post([this, alive = std::weak_ptr<bool>(m_alive), label = std::string(label)] {
        auto living = alive.lock();
        if (!living || !*living)
            return;
        if (Window* found = find_window(label); found && found->widget)
            gtk_widget_destroy(GTK_WIDGET(found->widget));
    });
    return core::success();
}

} // namespace zorva::shell::gtk
