#include "shell/gtk/shell_app.h"

#include "core/json.h"

namespace zorva::shell::gtk {

namespace {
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

core::JsonValue monitor_json(GdkMonitor* monitor)
{
    if (!monitor)
        return nullptr;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return { { "name", model ? core::JsonValue(model) : core::JsonValue(nullptr) },
        { "size", size_json(geometry.width * scale, geometry.height * scale) },
        { "position", position_json(geometry.x * scale, geometry.y * scale) }, { "scaleFactor", scale } };
}

class WindowPlugin final : public Plugin {
public:
    explicit WindowPlugin(ShellApp& shell)
        : m_shell(shell)
    {
    }
    std::string_view name() const override { return "window"; }

    bool handle(PluginCall call, AnswerCallback& answer) override
    {
        std::string label = call.caller.window_label;
        if (call.arguments.is_object()) {
            auto found = call.arguments.find("label");
            if (found != call.arguments.end() && found->is_string())
                label = found->get<std::string>();
        }
        if (call.call == "get_all_windows") {
            answer(core::Answer::success(core::write_json(core::JsonValue(m_shell.window_labels()))));
            return true;
        }
        auto result = dispatch(call, label);
        if (!result)
            return false;
        answer(core::Answer::of(std::move(*result)));
        return true;
    }

private:
    std::optional<core::Result<core::JsonValue>> dispatch(const PluginCall& call, const std::string& label)
    {
        static const std::string_view known[] = { "minimize", "unminimize", "toggle_maximize",
            "internal_toggle_maximize", "maximize", "unmaximize", "close", "show", "hide", "set_focus",
            "start_dragging", "start_resize_dragging", "is_maximized", "is_minimized", "is_fullscreen",
            "is_focused", "is_visible", "is_decorated", "is_resizable", "is_maximizable", "is_minimizable",
            "is_closable", "is_enabled", "is_always_on_top", "inner_size", "outer_size", "inner_position",
            "outer_position", "scale_factor", "title", "theme", "current_monitor", "primary_monitor",
            "available_monitors", "cursor_position", "monitor_from_point" };
        if (std::find(std::begin(known), std::end(known), call.call) == std::end(known))
            return std::nullopt;
        GtkWindow* window = m_shell.window(label);
        if (!window)
            return core::Result<core::JsonValue>(core::fail("window not found"));
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
        GdkWindowState state = surface ? gdk_window_get_state(surface) : GdkWindowState(0);
        const std::string& c = call.call;
        core::JsonValue null;
        if (c == "minimize")
            gtk_window_iconify(window);
        else if (c == "unminimize")
            gtk_window_deiconify(window);
        else if (c == "maximize")
            gtk_window_maximize(window);
        else if (c == "unmaximize")
            gtk_window_unmaximize(window);
        else if (c == "toggle_maximize" || c == "internal_toggle_maximize") {
            if (c == "internal_toggle_maximize" && !gtk_window_get_resizable(window))
                return core::Result<core::JsonValue>(null);
            gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
        } else if (c == "close") {
            // Closes at once, also while a close request waits for this page's answer.
            if (auto closed = m_shell.close_window(label); !closed.ok())
                return core::Result<core::JsonValue>(closed.take_error());
        } else if (c == "show")
            gtk_widget_show(GTK_WIDGET(window));
        else if (c == "hide")
            gtk_widget_hide(GTK_WIDGET(window));
        else if (c == "set_focus")
            gtk_window_present(window);
        else if (c == "start_dragging" || c == "start_resize_dragging") {
            auto press = m_shell.last_press(label);
            if (!press)
                return core::Result<core::JsonValue>(core::fail("no mouse press to drag from"));
            int x = static_cast<int>(press->root_x);
            int y = static_cast<int>(press->root_y);
            if (c == "start_dragging") {
                gtk_window_begin_move_drag(window, static_cast<int>(press->button), x, y, press->time);
            } else {
                auto value = call.arguments.is_object() ? call.arguments.find("value") : call.arguments.end();
                auto edge = value != call.arguments.end() && value->is_string()
                    ? edge_of(value->get_ref<const std::string&>())
                    : std::nullopt;
                if (!edge)
                    return core::Result<core::JsonValue>(
                        core::fail("invalid args `value` for command `start_resize_dragging`: unknown resize "
                                   "direction"));
                gtk_window_begin_resize_drag(
                    window, *edge, static_cast<int>(press->button), x, y, press->time);
            }
        } else if (c == "is_maximized")
            return core::Result<core::JsonValue>(core::JsonValue(bool(gtk_window_is_maximized(window))));
        else if (c == "is_minimized")
            return core::Result<core::JsonValue>(core::JsonValue((state & GDK_WINDOW_STATE_ICONIFIED) != 0));
        else if (c == "is_fullscreen")
            return core::Result<core::JsonValue>(core::JsonValue(m_shell.is_fullscreen(label).value()));
        else if (c == "is_focused")
            return core::Result<core::JsonValue>(core::JsonValue(bool(gtk_window_is_active(window))));
        else if (c == "is_visible")
            return core::Result<core::JsonValue>(
                core::JsonValue(bool(gtk_widget_is_visible(GTK_WIDGET(window)))));
        else if (c == "is_decorated")
            return core::Result<core::JsonValue>(core::JsonValue(bool(gtk_window_get_decorated(window))));
        else if (c == "is_resizable")
            return core::Result<core::JsonValue>(core::JsonValue(bool(gtk_window_get_resizable(window))));
        else if (c == "is_maximizable" || c == "is_minimizable" || c == "is_enabled")
            return core::Result<core::JsonValue>(core::JsonValue(true));
        else if (c == "is_closable")
            return core::Result<core::JsonValue>(core::JsonValue(bool(gtk_window_get_deletable(window))));
        else if (c == "is_always_on_top")
            return core::Result<core::JsonValue>(core::JsonValue(false));
        else if (c == "inner_size" || c == "outer_size") {
            int width = 0, height = 0;
            gtk_window_get_size(window, &width, &height);
            int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
            return core::Result<core::JsonValue>(size_json(width * scale, height * scale));
        } else if (c == "inner_position" || c == "outer_position") {
            int x = 0, y = 0;
            gtk_window_get_position(window, &x, &y);
            int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
            return core::Result<core::JsonValue>(position_json(x * scale, y * scale));
        } else if (c == "scale_factor")
            return core::Result<core::JsonValue>(
                core::JsonValue(gtk_widget_get_scale_factor(GTK_WIDGET(window))));
        else if (c == "title") {
            const char* title = gtk_window_get_title(window);
            return core::Result<core::JsonValue>(core::JsonValue(title ? title : ""));
        } else if (c == "theme") {
            gboolean dark = FALSE;
            g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
            return core::Result<core::JsonValue>(core::JsonValue(dark ? "dark" : "light"));
        } else if (c == "current_monitor" || c == "primary_monitor" || c == "monitor_from_point") {
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
            GdkMonitor* monitor = nullptr;
            if (c == "current_monitor" && surface)
                monitor = gdk_display_get_monitor_at_window(display, surface);
            else if (c == "monitor_from_point" && call.arguments.is_object() && call.arguments.contains("x")
                && call.arguments.contains("y") && call.arguments["x"].is_number()
                && call.arguments["y"].is_number())
                monitor = gdk_display_get_monitor_at_point(
                    display, call.arguments["x"].get<int>(), call.arguments["y"].get<int>());
            else
                monitor = gdk_display_get_primary_monitor(display);
            if (!monitor && gdk_display_get_n_monitors(display) > 0)
                monitor = gdk_display_get_monitor(display, 0);
            return core::Result<core::JsonValue>(monitor_json(monitor));
        } else if (c == "available_monitors") {
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
            core::JsonValue list = core::JsonValue::array();
            for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
                list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
            return core::Result<core::JsonValue>(std::move(list));
        } else if (c == "cursor_position") {
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
            GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            return core::Result<core::JsonValue>(position_json(x, y));
        }
        return core::Result<core::JsonValue>(null);
    }

    ShellApp& m_shell;
};

// --- webview ---------------------------------------------------------------------------------

std::optional<double> number_at(const core::JsonValue& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

// {x, y} or {Logical: {x, y}} / {Physical: {...}}; physical pixels are taken as logical (scale 1).
const core::JsonValue& unwrap_unit(const core::JsonValue& value)
{
    if (value.is_object()) {
        for (const char* unit : { "Logical", "Physical" }) {
            auto found = value.find(unit);
            if (found != value.end())
                return *found;
        }
    }
    return value;
}

class WebviewPlugin final : public Plugin {
public:
    explicit WebviewPlugin(ShellApp& shell)
        : m_shell(shell)
    {
    }
    std::string_view name() const override { return "webview"; }

    bool handle(PluginCall call, AnswerCallback& answer) override
    {
        const core::JsonValue& arguments = call.arguments;
        auto text = [&](const core::JsonValue& object, const char* key) -> std::optional<std::string> {
            if (!object.is_object())
                return std::nullopt;
            auto found = object.find(key);
            if (found == object.end() || !found->is_string())
                return std::nullopt;
            return found->get<std::string>();
        };
        std::string label = text(arguments, "label").value_or(call.caller.webview_label);
        const std::string& c = call.call;
        core::Result<core::JsonValue> result = core::JsonValue();
        auto done = [&](core::Result<void> step) {
            result = step.ok() ? core::Result<core::JsonValue>(core::JsonValue())
                               : core::Result<core::JsonValue>(step.take_error());
        };
        if (c == "create_webview" || c == "create_webview_window") {
            const core::JsonValue& options = arguments.contains("options") ? arguments["options"] : arguments;
            ChildWebviewOptions child;
            child.label = text(options, "label").value_or(text(arguments, "label").value_or(""));
            child.window_label = text(arguments, "windowLabel").value_or(call.caller.window_label);
            child.url = text(options, "url").value_or("");
            child.bounds = { number_at(options, "x").value_or(0), number_at(options, "y").value_or(0),
                number_at(options, "width").value_or(0), number_at(options, "height").value_or(0) };
            if (auto folder = text(options, "dataDirectory"))
                child.data_directory = std::filesystem::path(*folder);
            child.user_agent = text(options, "userAgent");
            if (child.label.empty())
                result = core::fail("invalid args `label` for command `{}`: a webview needs a label", c);
            else
                done(m_shell.create_webview(std::move(child)));
        } else if (c == "webview_close") {
            done(m_shell.close_webview(label));
        } else if (c == "webview_show" || c == "webview_hide") {
            done(m_shell.set_visible(label, c == "webview_show"));
        } else if (c == "set_webview_zoom") {
            auto zoom = number_at(arguments, "value");
            if (!zoom)
                result = core::fail("invalid args `value` for command `set_webview_zoom`: expected a number");
            else
                done(m_shell.set_zoom(label, *zoom));
        } else if (c == "set_webview_position" || c == "set_webview_size") {
            const core::JsonValue& value
                = unwrap_unit(arguments.contains("value") ? arguments["value"] : core::JsonValue());
            auto current = m_shell.bounds(label);
            if (!current.ok()) {
                result = current.take_error();
            } else {
                WebviewBounds bounds = current.value();
                if (c == "set_webview_position") {
                    bounds.x = number_at(value, "x").value_or(bounds.x);
                    bounds.y = number_at(value, "y").value_or(bounds.y);
                } else {
                    bounds.width = number_at(value, "width").value_or(bounds.width);
                    bounds.height = number_at(value, "height").value_or(bounds.height);
                }
                done(m_shell.set_bounds(label, bounds));
            }
        } else if (c == "set_webview_auto_resize") {
            result = core::JsonValue();
        } else if (c == "webview_position" || c == "webview_size") {
            auto bounds = m_shell.bounds(label);
            if (!bounds.ok())
                result = bounds.take_error();
            else if (c == "webview_position")
                result = core::JsonValue { { "x", bounds.value().x }, { "y", bounds.value().y } };
            else
                result = core::JsonValue { { "width", bounds.value().width },
                    { "height", bounds.value().height } };
        } else if (c == "get_all_webviews") {
            core::JsonValue list = core::JsonValue::array();
            for (const auto& name : m_shell.labels())
                list.push_back({ { "label", name } });
            result = std::move(list);
        } else if (c == "internal_toggle_devtools") {
            if (WebKitWebView* view = m_shell.view(label)) {
                WebKitSettings* settings = webkit_web_view_get_settings(view);
                if (webkit_settings_get_enable_developer_extras(settings))
                    webkit_web_inspector_show(webkit_web_view_get_inspector(view));
            }
        } else {
            return false;
        }
        answer(core::Answer::of(std::move(result)));
        return true;
    }

private:
    ShellApp& m_shell;
};
}

std::unique_ptr<Plugin> make_window_plugin(ShellApp& shell)
{
    return std::make_unique<WindowPlugin>(shell);
}
std::unique_ptr<Plugin> make_webview_plugin(ShellApp& shell)
{
    return std::make_unique<WebviewPlugin>(shell);
}

} // namespace zorva::shell::gtk
