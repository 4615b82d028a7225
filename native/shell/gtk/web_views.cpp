// The web views: one maker for the main window's and the child views, the signals every view
// reports through, and the child views by label.
#include <algorithm>

#include "core/json.h"
#include "core/unicode.h"
#include "shell/gtk/caret_rest.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/shell_app.h"
#include "shell/gtk/shell_app_parts.h"

namespace zorva::shell::gtk {

// Takes over the caller's reference to the settings. The context, content manager and automation
// flag can only be set at construction, hence g_object_new. The widget comes back with a floating
// reference, which the container it is put in takes.
WebKitWebView* ShellApp::make_web_view(WebKitWebContext* context, std::string_view window_label,
    std::string_view webview_label, WebKitSettings* settings, bool automated)
{
    WebKitUserContentManager* manager = page_scripts(window_label, webview_label);
    auto* widget = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
        "user-content-manager", manager, "settings", settings, "is-controlled-by-automation",
        automated ? TRUE : FALSE, nullptr));
    // The view holds its own references to both objects, so these two end here; the caller must
    // not use `settings` afterwards.
    g_object_unref(manager);
    g_object_unref(settings);
    return widget;
}

// The label must be new, since emplace leaves an existing entry as it is; create_webview checks
// this beforehand. The returned reference stays valid while the view is registered, because the
// record lives on the heap and only its pointer moves into the map.
ShellApp::View& ShellApp::add_view(std::unique_ptr<View> view)
{
    View& added = *view;
    m_views.emplace(view->label, std::move(view));
    attach_view_signals(added);
    return added;
}

// Handlers find their view by label at each signal instead of keeping a pointer to it. A signal
// sent while the widget is being destroyed then finds no record and does nothing with it.
void ShellApp::attach_view_signals(View& view)
{
    struct Target {
        ShellApp* shell;
        std::string label;
    };
    auto connect = [&](const char* signal, GCallback callback) {
        connect_owned(view.widget, signal, callback, Target { this, view.label });
    };
    connect(
        "button-press-event", as_callback(+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
            auto& target = *static_cast<Target*>(data);
            target.shell->m_caret_rest->pressed();
            View* view = target.shell->find_view(target.label);
            if (!view)
                return FALSE;
            // The press is kept per window, so a press in any of its views replaces the last one.
            // Returning FALSE afterwards lets WebKit handle the click as usual.
            if (Window* window = target.shell->find_window(view->window_label))
                window->press = Press { event->x_root, event->y_root, event->button, event->time };
            return FALSE;
        }));
    connect("key-press-event", as_callback(+[](GtkWidget*, GdkEventKey*, gpointer data) -> gboolean {
        static_cast<Target*>(data)->shell->m_caret_rest->pressed();
        return FALSE;
    }));
    // Runs on every pointer move, but restore_tooltip returns at once unless a tooltip was hidden.
    connect(
        "motion-notify-event", as_callback(+[](WebKitWebView* widget, GdkEventMotion*, gpointer) -> gboolean {
            restore_tooltip(widget);
            return FALSE;
        }));
    connect("load-changed", as_callback(+[](WebKitWebView* widget, WebKitLoadEvent event, gpointer data) {
        auto& target = *static_cast<Target*>(data);
        View* view = target.shell->find_view(target.label);
        if (!view)
            return;
        // Requests remember the generation they came from. One sent at generation 3 is dropped
        // after a reload has made it 4, because answer_pending and handle_message compare the two
        // before answering.
        if (event == WEBKIT_LOAD_STARTED) {
            // A new page: the old one's callbacks and pending answers are gone, and so is what its
            // tooltip named.
            ++view->generation;
            target.shell->m_events.forget_webview(view->label);
            target.shell->m_plugins.page_left(view->label);
            hide_tooltip(widget);
        }
        // Reported at commit, when the address is the one reached after any redirects. A title
        // that arrives later is reported by the notify::title handler.
        if (event == WEBKIT_LOAD_COMMITTED && view->child && target.shell->m_navigation_observer) {
            const char* uri = webkit_web_view_get_uri(widget);
            const char* title = webkit_web_view_get_title(widget);
            target.shell->m_navigation_observer({ view->label, uri ? uri : "", title ? title : "" });
        }
    }));
    // The observer may thus hear of the same address more than once, each time with the title as
    // it then stands.
    connect("notify::title", as_callback(+[](WebKitWebView* widget, GParamSpec*, gpointer data) {
        auto& target = *static_cast<Target*>(data);
        View* view = target.shell->find_view(target.label);
        if (!view || !view->child || !target.shell->m_navigation_observer)
            return;
        const char* uri = webkit_web_view_get_uri(widget);
        const char* title = webkit_web_view_get_title(widget);
        target.shell->m_navigation_observer({ view->label, uri ? uri : "", title ? title : "" });
    }));
    connect("decide-policy",
        as_callback(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                         gpointer data) -> gboolean {
            // FALSE leaves ordinary navigations and responses to WebKit's own decision.
            if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
                return FALSE;
            auto& target = *static_cast<Target*>(data);
            View* view = target.shell->find_view(target.label);
            auto* navigation = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebKitURIRequest* request = webkit_navigation_action_get_request(navigation);
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            if (view && view->child && target.shell->m_new_window_observer)
                target.shell->m_new_window_observer(view->label, uri ? uri : "");
            // No window is opened for any view, and only a child's address is reported. Ignoring
            // the decision cancels the action, and TRUE tells WebKit that it has been decided.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }));
    // A request for a new view that gets as far as this signal is reported in the same way; the
    // null answer means that no view is made.
    connect("create",
        as_callback(+[](WebKitWebView*, WebKitNavigationAction* navigation, gpointer data) -> GtkWidget* {
            auto& target = *static_cast<Target*>(data);
            View* view = target.shell->find_view(target.label);
            WebKitURIRequest* request = webkit_navigation_action_get_request(navigation);
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            if (view && view->child && target.shell->m_new_window_observer)
                target.shell->m_new_window_observer(view->label, uri ? uri : "");
            return nullptr;
        }));
}

// The order matters: the widget is put in the overlay, then registered with its signals, then
// placed and shown, and only then loaded. Labels are unique across all windows, not just within
// one.
core::Result<void> ShellApp::create_webview(ChildWebviewOptions options)
{
    if (find_view(options.label))
        return core::fail("a webview with label `{}` already exists", options.label);
    Window* window = find_window(options.window_label);
    if (!window || !window->widget)
        return core::fail("window not found");
    auto view = std::make_unique<View>();
    view->label = options.label;
    view->window_label = options.window_label;
    view->child = true;
    view->bounds = options.bounds;
    view->data_directory = options.data_directory;
    // Without a data directory the child shares the main context, and with it that context's
    // cookies and storage.
    WebKitWebContext* context = m_context;
    if (options.data_directory) {
        std::error_code error;
        std::filesystem::create_directories(*options.data_directory / "cache", error);
        // The context made from the manager keeps its own reference, so this one may end with the
        // block.
        GObjectPtr<WebKitWebsiteDataManager> data(
            webkit_website_data_manager_new("base-data-directory", options.data_directory->c_str(),
                "base-cache-directory", (*options.data_directory / "cache").c_str(), nullptr));
        // A context of its own has none of the application's schemes: its pages cannot reach the IPC.
        view->own_context = webkit_web_context_new_with_website_data_manager(data.get());
        // WebKit keeps cookies in memory only unless a storage file is named, whatever the base
        // directory is.
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(view->own_context),
            (*options.data_directory / "cookies.sqlite").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        context = view->own_context;
    }
    WebKitSettings* settings = webkit_settings_new();
    // Lets scripts ask for a window without a user's click. No window opens, but the request
    // reaches the handlers above and so the new-window observer.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    if (options.user_agent)
        webkit_settings_set_user_agent(settings, options.user_agent->c_str());
    view->widget = make_web_view(context, options.window_label, options.label, settings, false);
    GtkWidget* widget = GTK_WIDGET(view->widget);
    // With both alignments at the start, the margins act as x and y and the size request as the
    // size; the default alignment would stretch the view over the window.
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    gtk_widget_set_valign(widget, GTK_ALIGN_START);
    gtk_overlay_add_overlay(window->overlay, widget);
    View& view_ref = add_view(std::move(view));
    // Works only after add_view, because set_bounds looks the view up by label.
    TRY(set_bounds(options.label, options.bounds));
    if (options.visible)
        gtk_widget_show(widget);
    // Comes last so that the connected handlers see the load start. With an empty address the view
    // stays without a page until navigate() is called.
    if (!options.url.empty())
        webkit_web_view_load_uri(view_ref.widget, options.url.c_str());
    return core::success();
}

// Listeners and plug-ins are told first, even when no such view is registered.
void ShellApp::forget_view(const std::string& label)
{
    m_events.forget_webview(label);
    m_plugins.page_left(label);
    auto found = m_views.find(label);
    if (found == m_views.end())
        return;
    // The record leaves the map before the widget is destroyed, so handlers that run during the
    // destruction no longer find it. It stays alive here until the widget and then its own context
    // are released.
    std::unique_ptr<View> view = std::move(found->second);
    m_views.erase(found);
    if (view->widget)
        gtk_widget_destroy(GTK_WIDGET(view->widget));
    if (view->own_context)
        g_object_unref(view->own_context);
}

core::Result<void> ShellApp::close_webview(std::string_view label)
{
    View* view = TRY(require_view(label));
    if (!view->child)
        return core::fail("the window's own web view closes with its window");
    forget_view(std::string(label));
    return core::success();
}

// The record keeps the values as given, while the widget gets them cut to whole pixels. A width of
// 300.7 is requested as 300, and 0.4 becomes 0 and is raised to 1. The window's own view is
// refused, since its container sizes it.
core::Result<void> ShellApp::set_bounds(std::string_view label, WebviewBounds bounds)
{
    View* view = find_view(label);
    if (!view || !view->child)
        return core::fail("webview not found");
    view->bounds = bounds;
    GtkWidget* widget = GTK_WIDGET(view->widget);
    gtk_widget_set_margin_start(widget, static_cast<int>(bounds.x));
    gtk_widget_set_margin_top(widget, static_cast<int>(bounds.y));
    gtk_widget_set_size_request(
        widget, std::max(1, static_cast<int>(bounds.width)), std::max(1, static_cast<int>(bounds.height)));
    return core::success();
}

// A child answers with what set_bounds stored, fractions included. The window's own view answers
// with the size GTK last gave it, at 0, 0.
core::Result<WebviewBounds> ShellApp::bounds(std::string_view label)
{
    View* view = TRY(require_view(label));
    if (view->child)
        return view->bounds;
    GtkAllocation allocation;
    gtk_widget_get_allocation(GTK_WIDGET(view->widget), &allocation);
    return WebviewBounds { 0, 0, static_cast<double>(allocation.width),
        static_cast<double>(allocation.height) };
}

// The level is a factor: 1.0 is normal size and 1.5 is half as large again.
core::Result<void> ShellApp::set_zoom(std::string_view label, double zoom)
{
    View* view = TRY(require_view(label));
    webkit_web_view_set_zoom_level(view->widget, zoom);
    return core::success();
}

// A hidden view stays registered, with its page and stored bounds.
core::Result<void> ShellApp::set_visible(std::string_view label, bool visible)
{
    View* view = TRY(require_view(label));
    visible ? gtk_widget_show(GTK_WIDGET(view->widget)) : gtk_widget_hide(GTK_WIDGET(view->widget));
    return core::success();
}

core::Result<void> ShellApp::navigate(std::string_view label, std::string_view url)
{
    View* view = TRY(require_view(label));
    // The copy supplies the terminating null that a string_view does not promise. Success means
    // only that the load was asked for, not that the page arrived.
    webkit_web_view_load_uri(view->widget, std::string(url).c_str());
    return core::success();
}

// Changes the view's settings object in place. create_webview makes a new one for each child, so
// the other children keep their user agent.
core::Result<void> ShellApp::set_user_agent(std::string_view label, std::string_view user_agent)
{
    View* view = TRY(require_view(label));
    webkit_settings_set_user_agent(
        webkit_web_view_get_settings(view->widget), std::string(user_agent).c_str());
    return core::success();
}

core::Result<std::string> ShellApp::url(std::string_view label)
{
    View* view = TRY(require_view(label));
    // WebKit gives null while nothing has been loaded, which is answered as an empty string.
    const char* uri = webkit_web_view_get_uri(view->widget);
    return std::string(uri ? uri : "");
}

core::Result<std::string> ShellApp::title(std::string_view label)
{
    View* view = TRY(require_view(label));
    const char* title = webkit_web_view_get_title(view->widget);
    return std::string(title ? title : "");
}

// A child without a directory of its own runs in the main context, so the setup's directory is the
// answer for it.
core::Result<std::optional<std::filesystem::path>> ShellApp::data_directory(std::string_view label)
{
    View* view = TRY(require_view(label));
    if (view->data_directory)
        return std::optional<std::filesystem::path>(*view->data_directory);
    return std::optional<std::filesystem::path>(m_setup.web_data_directory);
}

namespace {
constexpr const char* kTooltipHidden = "zorva-tooltip-hidden";
}

// With tooltips switched off first, the query makes GTK take down the one now showing. The mark
// left on the widget tells restore_tooltip that there is something to give back.
void hide_tooltip(WebKitWebView* widget)
{
    gtk_widget_set_has_tooltip(GTK_WIDGET(widget), FALSE);
    gtk_widget_trigger_tooltip_query(GTK_WIDGET(widget));
    g_object_set_data(G_OBJECT(widget), kTooltipHidden, GINT_TO_POINTER(1));
}

void restore_tooltip(WebKitWebView* widget)
{
    // The engine tells the view a new text only when it differs from the last, so a hidden one is
    // given back on the next move; the engine answers for what is under the pointer then.
    if (!g_object_get_data(G_OBJECT(widget), kTooltipHidden))
        return;
    // Storing null removes the mark, so later moves stop at the check above until the next hide.
    g_object_set_data(G_OBJECT(widget), kTooltipHidden, nullptr);
    gtk_widget_set_has_tooltip(GTK_WIDGET(widget), TRUE);
}

core::Result<core::JsonValue> script_result(JSCValue* value, GError* error)
{
    if (!value) {
        // The text is copied before the error that holds it is freed.
        std::string text = error && error->message ? core::lossy_utf8(error->message) : std::string("the script failed");
        if (error)
            g_error_free(error);
        return core::Error { text };
    }
    // JSON has no undefined, so a script that returns nothing is read as null.
    char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    g_object_unref(value);
    auto parsed = core::parse_json(json ? json : "null");
    g_free(json);
    return parsed;
}

// `done` runs once. For an unknown label that happens before this method returns, so a caller must
// not count on a later turn of the loop.
void ShellApp::evaluate_script(
    std::string_view label, std::string_view script, std::function<void(core::Result<core::JsonValue>)> done)
{
    View* view = find_view(label);
    if (!view) {
        done(core::fail("webview not found"));
        return;
    }
    using Done = std::function<void(core::Result<core::JsonValue>)>;
    // The script gets no arguments and runs in the page's own script world, so it sees the page's
    // globals.
    webkit_web_view_call_async_javascript_function(
        view->widget, std::string(script).c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Owns the heap copy released below, which is freed once `done` has run.
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            GError* error = nullptr;
            // A failure gives a null value and sets the error; script_result releases whichever of
            // the two it gets.
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            (*done)(script_result(value, error));
        },
        std::make_unique<Done>(std::move(done)).release());
}

// There is one observer for all child views, and a new one replaces it. An empty function turns
// the reports off, since the handlers test it before each call.
void ShellApp::set_navigation_observer(std::function<void(const WebviewNavigation&)> observer)
{
    m_navigation_observer = std::move(observer);
}

// Replaced and switched off in the same way. The observer gets the child's label first, then the
// wanted address, which is empty when the request names none.
void ShellApp::set_new_window_observer(std::function<void(std::string_view, std::string_view)> observer)
{
    m_new_window_observer = std::move(observer);
}

} // namespace zorva::shell::gtk
