/*
 * Answers the window and webview calls a page makes by turning them into GTK, GDK or WebKit calls,
 * or by handing them to the ShellApp. Two plugins register their handlers in `m_calls` while they
 * are constructed; the work happens later, when a call arrives. A handler that acts on one window
 * or webview first settles its target: the label it was given, else the one the call came from. It
 * then reads or changes that target and answers with JSON or an error. The plugins keep no window
 * state of their own, so an answer reflects what GTK or the shell says at that moment.
 */
#include "shell/gtk/shell_app.h"

#include "core/json.h"

namespace zorva::shell::gtk {

namespace {
// Matches the name exactly, case included: "NorthWest" gives GDK_WINDOW_EDGE_NORTH_WEST,
// "northwest" gives nothing. The caller has to turn that nothing into an error, since GDK has no
// edge value that means none.
std::optional<GdkWindowEdge> edge_of(std::string_view direction)
{
    static const std::pair<std::string_view, GdkWindowEdge> edges[] = {
        { "NorthWest", GDK_WINDOW_EDGE_NORTH_WEST },
        { "North", GDK_WINDOW_EDGE_NORTH },
        { "NorthEast", GDK_WINDOW_EDGE_NORTH_EAST },
        { "West", GDK_WINDOW_EDGE_WEST },
        { "East", GDK_WINDOW_EDGE_EAST },
        { "SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST },
        { "South", GDK_WINDOW_EDGE_SOUTH },
        { "SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST },
    };
    for (const auto& [name, edge] : edges)
        if (name == direction)
            return edge;
    return std::nullopt;
}

core::JsonValue size_json(int width, int height)
{
    return { { "width", width }, { "height", height } };
}
core::JsonValue position_json(int x, int y)
{
    return { { "x", x }, { "y", y } };
}

// Describes a monitor in physical pixels, or as JSON null when there is none, so callers can hand
// on a failed lookup as it is.
core::JsonValue monitor_json(GdkMonitor* monitor)
{
    if (!monitor)
        return nullptr;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    // GDK gives the geometry in application pixels, so size and position are both multiplied by
    // the monitor's own scale. A monitor of 1280 by 720 at x 1280 with scale 2 is answered as 2560
    // by 1440 at x 2560.
    int scale = gdk_monitor_get_scale_factor(monitor);
    // GDK may know no model. A string cannot be built from a null pointer, so the name becomes
    // JSON null then.
    const char* model = gdk_monitor_get_model(monitor);
    return { { "name", model ? core::JsonValue(model) : core::JsonValue(nullptr) },
        { "size", size_json(geometry.width * scale, geometry.height * scale) },
        { "position", position_json(geometry.x * scale, geometry.y * scale) }, { "scaleFactor", scale } };
}

using core::arg;
using core::CommandContext;
using core::JsonValue;
using core::Result;
using Label = std::optional<std::string>;

// Serves the calls about top-level windows. The handlers capture `this`, so the object has to stay
// at one address for as long as a call can arrive; it must not be moved or copied elsewhere after
// construction.
class WindowPlugin final : public Plugin {
public:
    // Calls that need just a window go through on_window, which gives them one shape: an optional
    // label in, a JSON value out. Calls with further arguments, or without a window, are added to
    // `m_calls` directly.
    explicit WindowPlugin(ShellApp& shell)
        : Plugin(shell.app())
        , m_shell(shell)
    {
        m_calls.add("get_all_windows", [this]() -> Result<std::vector<std::string>> { return m_shell.window_labels(); });

        // Calls that change the window and answer null.
        const std::pair<const char*, void (*)(GtkWindow*)> actions[] = {
            { "minimize", gtk_window_iconify },
            { "unminimize", gtk_window_deiconify },
            { "maximize", gtk_window_maximize },
            { "unmaximize", gtk_window_unmaximize },
            { "show", [](GtkWindow* window) { gtk_widget_show(GTK_WIDGET(window)); } },
            { "hide", [](GtkWindow* window) { gtk_widget_hide(GTK_WIDGET(window)); } },
            { "set_focus", gtk_window_present },
            { "toggle_maximize", toggle_maximize },
            { "internal_toggle_maximize",
                [](GtkWindow* window) {
                    // On a window of fixed size this call does nothing, where the plain
                    // "toggle_maximize" would still ask GTK for the change. The answer is null
                    // either way, not an error.
                    if (gtk_window_get_resizable(window))
                        toggle_maximize(window);
                } },
        };
        // The init capture copies the function pointer into the handler. `actions` is gone when
        // the constructor returns, while the handlers run later, so they must not refer to it.
        for (const auto& [call, action] : actions)
            on_window(call, [action = action](GtkWindow* window, const std::string&) -> Result<JsonValue> {
                action(window);
                return JsonValue();
            });

        // Closes at once, also while a close request waits for this page's answer.
        on_window("close", [this](GtkWindow*, const std::string& label) -> Result<JsonValue> {
            TRY(m_shell.close_window(label));
            return JsonValue();
        });

        // The page is still saving before it closes: a pending close request waits for it.
        on_window("hold_close", [this](GtkWindow*, const std::string& label) -> Result<JsonValue> {
            m_shell.hold_close(label);
            return JsonValue();
        });

        // Questions about the window.
        on_window("is_maximized",
            [](GtkWindow* window, const std::string&) -> Result<JsonValue> { return bool(gtk_window_is_maximized(window)); });
        on_window("is_minimized", [](GtkWindow* window, const std::string&) -> Result<JsonValue> {
            // The GdkWindow exists only once the widget is realized. Before that there is no state
            // to read, so a state of 0 is used and the answer is false.
            GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
            GdkWindowState state = surface ? gdk_window_get_state(surface) : GdkWindowState(0);
            return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        });
        on_window("is_fullscreen", [this](GtkWindow*, const std::string& label) -> Result<JsonValue> {
            return m_shell.is_fullscreen(label).value();
        });
        on_window("is_focused",
            [](GtkWindow* window, const std::string&) -> Result<JsonValue> { return bool(gtk_window_is_active(window)); });
        on_window("is_visible", [](GtkWindow* window, const std::string&) -> Result<JsonValue> {
            return bool(gtk_widget_is_visible(GTK_WIDGET(window)));
        });
        on_window("is_decorated", [](GtkWindow* window, const std::string&) -> Result<JsonValue> {
            return bool(gtk_window_get_decorated(window));
        });
        on_window("is_resizable", [](GtkWindow* window, const std::string&) -> Result<JsonValue> {
            return bool(gtk_window_get_resizable(window));
        });
        for (const char* call : { "is_maximizable", "is_minimizable", "is_enabled" })
            on_window(call, [](GtkWindow*, const std::string&) -> Result<JsonValue> { return true; });
        on_window("is_closable", [](GtkWindow* window, const std::string&) -> Result<JsonValue> {
            return bool(gtk_window_get_deletable(window));
        });
        on_window("is_always_on_top", [](GtkWindow*, const std::string&) -> Result<JsonValue> { return false; });
        for (const char* call : { "inner_size", "outer_size" })
            on_window(call, [](GtkWindow* window, const std::string&) -> Result<JsonValue> {
                int width = 0, height = 0;
                gtk_window_get_size(window, &width, &height);
                // GTK counts in application pixels and the page is given physical ones: a window
                // of 800 by 600 with scale 2 is answered as 1600 by 1200.
                int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
                return size_json(width * scale, height * scale);
            });
        for (const char* call : { "inner_position", "outer_position" })
            on_window(call, [](GtkWindow* window, const std::string&) -> Result<JsonValue> {
                int x = 0, y = 0;
                gtk_window_get_position(window, &x, &y);
                int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
                return position_json(x * scale, y * scale);
            });
        on_window("scale_factor", [](GtkWindow* window, const std::string&) -> Result<JsonValue> {
            return gtk_widget_get_scale_factor(GTK_WIDGET(window));
        });
        on_window("title", [](GtkWindow* window, const std::string&) -> Result<JsonValue> {
            // GTK returns null for a window without a title; the page gets an empty string then,
            // so it can count on a string.
            const char* title = gtk_window_get_title(window);
            return JsonValue(title ? title : "");
        });
        on_window("theme", [](GtkWindow*, const std::string&) -> Result<JsonValue> {
            // g_object_get writes a whole gboolean, which is an int and wider than bool, so the
            // variable must have that type. The closing nullptr ends the property list. The answer
            // follows the preference for a dark variant, not the name of the theme in use.
            gboolean dark = FALSE;
            g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
            return JsonValue(dark ? "dark" : "light");
        });
        on_window("current_monitor", [](GtkWindow* window, const std::string&) -> Result<JsonValue> {
            // A window that is not realized is on no monitor yet, so the primary one is asked for
            // instead; or_first covers the case that there is no primary one either.
            GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
            return monitor_json(or_first(display,
                surface ? gdk_display_get_monitor_at_window(display, surface) : gdk_display_get_primary_monitor(display)));
        });
        on_window("primary_monitor", [](GtkWindow* window, const std::string&) -> Result<JsonValue> {
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
            return monitor_json(or_first(display, gdk_display_get_primary_monitor(display)));
        });
        on_window("available_monitors", [](GtkWindow* window, const std::string&) -> Result<JsonValue> {
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
            // Made an array from the start, so that a display without monitors answers an empty
            // list and not null.
            JsonValue list = JsonValue::array();
            for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
                list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
            return list;
        });
        on_window("cursor_position", [](GtkWindow* window, const std::string&) -> Result<JsonValue> {
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
            GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            return position_json(x, y);
        });
        // Takes a point beside the label, so it cannot use on_window. The window serves here only
        // to reach its display.
        m_calls.add("monitor_from_point",
            [this](CommandContext& context, Label label, std::optional<double> x,
                std::optional<double> y) -> Result<JsonValue> {
                GtkWindow* window = TRY(find_window(context, label));
                GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
                // Both coordinates are needed; with one or none the primary monitor is taken. The
                // casts cut off the fraction, so 1919.7 is looked up as 1919.
                GdkMonitor* monitor = x && y
                    ? gdk_display_get_monitor_at_point(display, static_cast<int>(*x), static_cast<int>(*y))
                    : gdk_display_get_primary_monitor(display);
                return monitor_json(or_first(display, monitor));
            },
            arg<Label>("label"), arg<std::optional<double>>("x"), arg<std::optional<double>>("y"));

        // Hands the move to the window manager, which wants the button, root position and time of
        // the press that began it. These come from the recorded press, as the pointer has moved on
        // since. When no press is held any more, TRY answers the error and no move begins.
        m_calls.add("start_dragging",
            [this](CommandContext& context, Label label) -> Result<void> {
                GtkWindow* window = TRY(find_window(context, label));
                auto press = TRY(held_press(context, label, window));
                gtk_window_begin_move_drag(window, static_cast<int>(press.button), static_cast<int>(press.root_x),
                    static_cast<int>(press.root_y), press.time);
                return core::success();
            },
            arg<Label>("label"));
        m_calls.add("start_resize_dragging",
            [this](CommandContext& context, Label label, std::optional<JsonValue> value) -> Result<void> {
                GtkWindow* window = TRY(find_window(context, label));
                // Settled before the direction is looked at, so a call with neither a held press
                // nor a known direction reports the missing press.
                auto press = TRY(held_press(context, label, window));
                // A missing value, a value that is no string and an unknown name all leave `edge`
                // empty and get the same error. The type is tested first because get_ref needs the
                // value to hold a string.
                auto edge = value && value->is_string() ? edge_of(value->get_ref<const std::string&>()) : std::nullopt;
                if (!edge)
                    return core::Error {
                        core::invalid_args_text("start_resize_dragging", "value", "unknown resize direction")
                    };
                gtk_window_begin_resize_drag(window, *edge, static_cast<int>(press.button),
                    static_cast<int>(press.root_x), static_cast<int>(press.root_y), press.time);
                return core::success();
            },
            arg<Label>("label"), arg<std::optional<JsonValue>>("value"));
    }
    std::string_view name() const override { return "window"; }

private:
    // Asks GTK for the state at each call and remembers nothing, so a window that the user
    // maximized by hand is unmaximized too.
    static void toggle_maximize(GtkWindow* window)
    {
        gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
    }

    // Puts the first monitor in place of a missing one. GDK may name no primary monitor, as on
    // Wayland, though monitors exist. On a display with none at all the null passes through, and
    // monitor_json makes it JSON null.
    static GdkMonitor* or_first(GdkDisplay* display, GdkMonitor* monitor)
    {
        if (!monitor && gdk_display_get_n_monitors(display) > 0)
            return gdk_display_get_monitor(display, 0);
        return monitor;
    }

    // The press a move or resize starts from. The page asks for one after the pointer moved with the
    // button held, but its call may arrive once the button is up again; a move started then would
    // keep the window manager's grab and eat the next press (a title-bar button's click). What the
    // server says now decides, not the events still queued.
    Result<ShellApp::Press> held_press(const CommandContext& context, const Label& label, GtkWindow* window)
    {
        // Looked up under the same label that find_window used, so the press and the window belong
        // together.
        auto press = m_shell.last_press(label.value_or(context.window_label));
        // GDK has button masks for 1 to 5 only. The range also keeps the shift below valid, as
        // button 0 would shift by -1.
        if (!press || press->button < 1 || press->button > 5)
            return core::fail("no mouse press to drag from");
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        GdkModifierType state {};
        gdk_device_get_state(pointer, gtk_widget_get_window(GTK_WIDGET(window)), nullptr, &state);
        // The button masks are neighbouring bits, so the button number picks one: button 1 shifts
        // by 0 and tests GDK_BUTTON1_MASK, button 3 shifts by 2 and tests GDK_BUTTON3_MASK.
        // Another button being down does not count.
        if (!(state & (GDK_BUTTON1_MASK << (press->button - 1))))
            return core::fail("no mouse press to drag from");
        return *press;
    }

    // The window named by `label`, else the caller's.
    Result<GtkWindow*> find_window(const CommandContext& context, const Label& label)
    {
        // A label that names no window is an error and does not fall back to the caller's window;
        // otherwise a stale label could close or hide the page that sent it.
        GtkWindow* window = m_shell.window(label.value_or(context.window_label));
        if (!window)
            return core::fail("window not found");
        return window;
    }

    // Registers a call whose one argument is the label. The window is looked up at each call and
    // not kept, so one closed in between gives "window not found" and not a dangling pointer.
    // `body` runs only with a window that was found. It also gets the settled label, for handlers
    // that go through the shell by name.
    template<typename Body>
    void on_window(const char* call, Body body)
    {
        m_calls.add(
            call,
            [this, body = std::move(body)](CommandContext& context, Label label) -> Result<JsonValue> {
                GtkWindow* window = TRY(find_window(context, label));
                return body(window, label.value_or(context.window_label));
            },
            arg<Label>("label"));
    }

    // A reference, not ownership: the shell has to outlive the plugin.
    ShellApp& m_shell;
};

// --- webview ---------------------------------------------------------------------------------

// {x, y} or {Logical: {x, y}} / {Physical: {...}}; physical pixels are taken as logical (scale 1).
struct Point {
    // Optional, to keep a missing coordinate apart from 0: set_webview_position moves to 0 when x
    // is 0, and leaves x as it was when x is missing.
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> height;
    static constexpr std::string_view json_name = "Point";
    static constexpr auto fields()
    {
        return std::tuple { core::field("x", &Point::x), core::field("y", &Point::y),
            core::field("width", &Point::width), core::field("height", &Point::height) };
    }
};
// Takes the three shapes in one type, as it is known only after decoding which keys were there. It
// serves positions and sizes alike; the reader picks the pair it wants.
struct UnitValue {
    std::optional<Point> logical;
    std::optional<Point> physical;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> height;
    static constexpr std::string_view json_name = "UnitValue";
    static constexpr auto fields()
    {
        return std::tuple { core::field("Logical", &UnitValue::logical), core::field("Physical", &UnitValue::physical),
            core::field("x", &UnitValue::x), core::field("y", &UnitValue::y), core::field("width", &UnitValue::width),
            core::field("height", &UnitValue::height) };
    }
    // The tagged forms win over the bare keys, and Logical over Physical. The forms are not
    // merged: {"Logical": {"x": 10}, "x": 99, "y": 5} gives x 10 and no y.
    Point point() const
    {
        if (logical)
            return *logical;
        if (physical)
            return *physical;
        return Point { x, y, width, height };
    }
};

// What can be asked for when a webview is created. Everything is optional at this stage; the
// create call fills in the defaults and insists on a label.
struct WebviewOptions {
    std::optional<std::string> label;
    std::optional<std::string> url;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<std::string> data_directory;
    std::optional<std::string> user_agent;
    static constexpr std::string_view json_name = "WebviewOptions";
    static constexpr auto fields()
    {
        return std::tuple { core::field("label", &WebviewOptions::label), core::field("url", &WebviewOptions::url),
            core::field("x", &WebviewOptions::x), core::field("y", &WebviewOptions::y),
            core::field("width", &WebviewOptions::width), core::field("height", &WebviewOptions::height),
            core::field("dataDirectory", &WebviewOptions::data_directory),
            core::field("userAgent", &WebviewOptions::user_agent) };
    }
};

// Serves the calls about webviews. Without a label the target is the calling webview,
// `context.webview_label`, and not the calling window as in WindowPlugin.
class WebviewPlugin final : public Plugin {
public:
    explicit WebviewPlugin(ShellApp& shell)
        : Plugin(shell.app())
        , m_shell(shell)
    {
        for (const char* call : { "create_webview", "create_webview_window" })
            m_calls.add(
                call,
                [this, call = std::string(call)](CommandContext& context, std::optional<WebviewOptions> given,
                    Label label, Label window_label) -> Result<void> {
                    WebviewOptions options = given.value_or(WebviewOptions {});
                    ChildWebviewOptions child;
                    // Here the label names the webview to be made, not a target that exists: the
                    // one in the options comes first, then the separate argument. The window that
                    // will hold it is `windowLabel`, else the caller's.
                    child.label = options.label.value_or(label.value_or(""));
                    child.window_label = window_label.value_or(context.window_label);
                    child.url = options.url.value_or("");
                    child.bounds = { options.x.value_or(0), options.y.value_or(0), options.width.value_or(0),
                        options.height.value_or(0) };
                    if (options.data_directory)
                        child.data_directory = std::filesystem::path(*options.data_directory);
                    child.user_agent = options.user_agent;
                    // Refused before the shell is asked, whether the label was missing or given
                    // empty, because the other calls reach a webview by its label.
                    if (child.label.empty())
                        return core::Error { core::invalid_args_text(call, "label", "a webview needs a label") };
                    return m_shell.create_webview(std::move(child));
                },
                arg<std::optional<WebviewOptions>>("options"), arg<Label>("label"), arg<Label>("windowLabel"));
        on_view("webview_close", [this](const std::string& label) { return m_shell.close_webview(label); });
        on_view("webview_show", [this](const std::string& label) { return m_shell.set_visible(label, true); });
        on_view("webview_hide", [this](const std::string& label) { return m_shell.set_visible(label, false); });
        m_calls.add("set_webview_zoom",
            [this](CommandContext& context, Label label, std::optional<JsonValue> value) -> Result<void> {
                // Taken as raw JSON and tested here, so a missing value and one of the wrong type
                // get the same message. Whole numbers pass as well: 2 and 1.5 are both read as
                // double.
                if (!value || !value->is_number())
                    return core::Error { core::invalid_args_text("set_webview_zoom", "value", "expected a number") };
                return m_shell.set_zoom(label.value_or(context.webview_label), value->get<double>());
            },
            arg<Label>("label"), arg<std::optional<JsonValue>>("value"));
        // One handler body serves both calls. Which one it is gets settled at registration and
        // kept in `position`, so no names are compared when a call arrives.
        for (const char* call : { "set_webview_position", "set_webview_size" })
            m_calls.add(
                call,
                [this, position = std::string_view(call) == "set_webview_position"](
                    CommandContext& context, Label label, std::optional<UnitValue> value) -> Result<void> {
                    std::string name = label.value_or(context.webview_label);
                    // The shell takes whole bounds, so they are read first and only one half is
                    // changed. From 0, 0, 800 by 600, the position {"x": 10} gives 10, 0, 800 by
                    // 600, and the size {"width": 500} gives 0, 0, 500 by 600. Without a value the
                    // same bounds are set again.
                    WebviewBounds bounds = TRY(m_shell.bounds(name));
                    Point point = value ? value->point() : Point {};
                    if (position) {
                        bounds.x = point.x.value_or(bounds.x);
                        bounds.y = point.y.value_or(bounds.y);
                    } else {
                        bounds.width = point.width.value_or(bounds.width);
                        bounds.height = point.height.value_or(bounds.height);
                    }
                    return m_shell.set_bounds(name, bounds);
                },
                arg<Label>("label"), arg<std::optional<UnitValue>>("value"));
        m_calls.add("set_webview_auto_resize", []() -> Result<void> { return core::success(); });
        m_calls.add("webview_position",
            [this](CommandContext& context, Label label) -> Result<JsonValue> {
                // Reads the same bounds that the setters write, with no scale applied, so a
                // position can be read, changed and set again without conversion.
                WebviewBounds bounds = TRY(m_shell.bounds(label.value_or(context.webview_label)));
                return JsonValue { { "x", bounds.x }, { "y", bounds.y } };
            },
            arg<Label>("label"));
        m_calls.add("webview_size",
            [this](CommandContext& context, Label label) -> Result<JsonValue> {
                WebviewBounds bounds = TRY(m_shell.bounds(label.value_or(context.webview_label)));
                return JsonValue { { "width", bounds.width }, { "height", bounds.height } };
            },
            arg<Label>("label"));
        m_calls.add("get_all_webviews", [this]() -> Result<JsonValue> {
            JsonValue list = JsonValue::array();
            // Answers objects with a label, while get_all_windows answers bare strings; the two
            // lists cannot be read in the same way.
            for (const auto& name : m_shell.labels())
                list.push_back({ { "label", name } });
            return list;
        });
        m_calls.add("internal_toggle_devtools",
            [this](CommandContext& context, Label label) -> Result<void> {
                // A label without a view, or a view with developer extras turned off, is no error
                // here: the call succeeds and shows nothing.
                if (WebKitWebView* view = m_shell.view(label.value_or(context.webview_label))) {
                    WebKitSettings* settings = webkit_web_view_get_settings(view);
                    if (webkit_settings_get_enable_developer_extras(settings))
                        webkit_web_inspector_show(webkit_web_view_get_inspector(view));
                }
                return core::success();
            },
            arg<Label>("label"));
    }
    std::string_view name() const override { return "webview"; }

private:
    // The webview counterpart of on_window. It settles the label but does not check that the
    // webview exists; that is left to `body`, whose Result goes back to the page unchanged.
    template<typename Body>
    void on_view(const char* call, Body body)
    {
        m_calls.add(
            call,
            [body = std::move(body)](CommandContext& context, Label label) -> Result<void> {
                return body(label.value_or(context.webview_label));
            },
            arg<Label>("label"));
    }

    ShellApp& m_shell;
};
}

// The plugin classes are local to this file, so these two functions are the way to get one. The
// caller owns the result and must let go of it before the shell goes.
std::unique_ptr<Plugin> make_window_plugin(ShellApp& shell)
{
    return std::make_unique<WindowPlugin>(shell);
}
std::unique_ptr<Plugin> make_webview_plugin(ShellApp& shell)
{
    return std::make_unique<WebviewPlugin>(shell);
}

} // namespace zorva::shell::gtk
