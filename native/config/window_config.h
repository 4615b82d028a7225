#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zorva::config {

struct Color {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    bool operator==(const Color&) const = default;
};

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class Theme { Light, Dark };

// The main window's settings. Unset optionals take the shell's behaviour. Each comment says what
// the shell does with the setting on GTK/WebKitGTK; "no GTK effect" marks settings that only
// another platform reads.
struct WindowConfig {
    std::string label = "main"; // the label the capability check and the page use
    bool create = true; // the shell creates the window at start
    std::string url = "index.html"; // loaded as app://localhost/index.html
    std::optional<std::string> user_agent; // webkit_settings_set_user_agent when set
    bool drag_drop_enabled = true; // the shell takes dropped files as its own events
    bool center = false; // gtk_window_set_position(GTK_WIN_POS_CENTER) when true
    std::optional<double> x, y; // gtk_window_move when set; else the window manager places it
    double width = 1200, height = 750; // gtk_window_set_default_size (logical pixels)
    std::optional<double> min_width = 400,
                          min_height = 300; // gtk_window_set_geometry_hints, GDK_HINT_MIN_SIZE
    std::optional<double> max_width, max_height; // GDK_HINT_MAX_SIZE when set
    std::optional<bool> prevent_overflow; // cut the size to the monitor's work area when set
    bool resizable = true; // gtk_window_set_resizable
    bool maximizable = true; // no GTK effect: GTK 3 has no per-window maximise switch
    bool minimizable = true; // no GTK effect: GTK 3 has no per-window minimise switch
    bool closable = true; // gtk_window_set_deletable
    std::string title = "ZORVA"; // gtk_window_set_title
    bool fullscreen = false; // gtk_window_fullscreen when true
    bool focus = true; // gtk_window_present on creation
    bool focusable = true; // gtk_window_set_accept_focus
    bool transparent = false; // an RGBA visual and app-paintable window when true
    bool maximized = false; // gtk_window_maximize when true
    bool visible = true; // gtk_widget_show_all on creation
    bool decorations = false; // gtk_window_set_decorated(FALSE): frameless
    bool always_on_bottom = false; // gtk_window_set_keep_below
    bool always_on_top = false; // gtk_window_set_keep_above
    bool visible_on_all_workspaces = false; // gtk_window_stick when true
    bool content_protected = false; // no GTK effect: X11 and GTK have no capture exclusion
    bool skip_taskbar = false; // gtk_window_set_skip_taskbar_hint
    std::optional<std::string> window_classname; // the WM_CLASS name when set (gtk_window_set_wmclass)
    std::optional<Theme> theme; // unset: follows the GTK theme
    TitleBarStyle title_bar_style = TitleBarStyle::Visible; // no GTK effect
    std::optional<double> traffic_light_x, traffic_light_y; // no GTK effect
    bool hidden_title = false; // no GTK effect
    bool accept_first_mouse = false; // no GTK effect
    std::optional<std::string> tabbing_identifier; // no GTK effect
    std::optional<std::string> additional_browser_args; // no GTK effect: WebKitGTK takes no browser arguments
    bool shadow
        = true; // no GTK effect: the window manager draws (or not) the shadow of an undecorated window
    std::optional<std::string> window_effects; // no GTK effect
    bool incognito = false; // false: a persistent WebKitWebsiteDataManager (local storage, cookies kept)
    std::optional<std::string> parent; // gtk_window_set_transient_for when set
    std::optional<std::string> proxy_url; // webkit_website_data_manager_set_network_proxy_settings when set
    bool zoom_hotkeys_enabled
        = false; // false: the shell does not bind Ctrl +/-/0 to zoom (WebKitGTK binds none itself)
    bool browser_extensions_enabled = false; // no GTK effect: WebKitGTK has no browser extensions
    bool use_https_scheme = false; // no GTK effect: the schemes are app:, ipc: and asset: on Linux
    std::optional<bool> devtools; // webkit_settings_set_enable_developer_extras when set
    Color background_color { 0, 0, 0,
        255 }; // gtk widget background and webkit_web_view_set_background_color: opaque black
    std::optional<bool> background_throttling; // no GTK effect while unset
    bool javascript_disabled = false; // webkit_settings_set_enable_javascript(!value)
    bool allow_link_preview = true; // no GTK effect
    bool disable_input_accessory_view = false; // no GTK effect
    std::optional<std::string> data_directory; // the web context's data folder when set
    std::optional<std::string> data_store_identifier; // no GTK effect
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default; // no GTK effect: WebKitGTK's own scroll bars
    std::optional<std::string> activity_name; // no GTK effect
    std::optional<std::string> created_by_activity_name; // no GTK effect
    std::optional<std::string> requested_by_scene_identifier; // no GTK effect
    bool general_autofill_enabled = true; // no GTK effect: WebKitGTK has no form autofill switch
};

// The one window of the application.
WindowConfig main_window_config();

} // namespace zorva::config
