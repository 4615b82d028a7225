/*
 * Builds the shell in dependency order, runs and stops its GLib main loop, and carries calls and
 * events to the pages as scripts. Posted tasks become one-shot sources on the default main
 * context, and the event emitter uses that same poster. An event goes from the emitter to
 * deliver_event, which asks the hub for its deliveries and evaluates one callback script for each
 * in the view of that label. Callbacks that may outlive the shell hold a weak reference to its
 * alive flag and test it before touching a member.
 */
#include "shell/gtk/shell_app.h"

#include "core/json.h"
#include "shell/gtk/caret_rest.h"
#include "shell/gtk/embedded_views.h"
#include "shell/gtk/shell_app_parts.h"
#include "shell/invoke_key.h"
#include "shell/plugins.h"

namespace zorva::shell::gtk {

namespace {
// The source owns the task: GLib calls the second function when the source goes away, whether the
// task ran or not. Returning G_SOURCE_REMOVE makes it run at most once.
void attach_task(GSource* source, core::Task task)
{
    // Idle sources start at a lower priority than timeouts; giving both the default one keeps a
    // posted task from waiting behind redraws and other events.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<core::Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        std::make_unique<core::Task>(std::move(task)).release(),
        [](gpointer data) { std::unique_ptr<core::Task>(static_cast<core::Task*>(data)).reset(); });
    // A null context means the global default one. Attaching holds a reference of its own, so the
    // creator's is given up next.
    g_source_attach(source, nullptr);
    g_source_unref(source);
}
}

void GtkMainLoop::post(core::Task task)
{
    attach_task(g_idle_source_new(), std::move(task));
}

void GtkMainLoop::post_after(std::chrono::milliseconds delay, core::Task task)
{
    // A negative delay counts as none: -5 ms becomes 0, where a plain cast to unsigned would make
    // a very long wait.
    attach_task(g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(delay.count(), 0))), std::move(task));
}

ShellApp::ShellApp(Passkey, core::AppContext& app, ShellSetup setup)
    : m_app(app)
    , m_setup(std::move(setup))
    , m_alive(std::make_shared<bool>(true))
{
}

// The alive flag goes false before anything is torn down, so an answer or event that arrives
// during the teardown leaves the members alone.
ShellApp::~ShellApp()
{
    *m_alive = false;
    // The context holds plain pointers to the emitter and the loop, both members of this object,
    // so they are withdrawn first.
    m_app.set_event_sink(nullptr);
    m_app.set_poster(nullptr);
    m_pending.clear();
    // Each entry carries the one reference that keep_unanswered took.
    for (WebKitURISchemeRequest* request : m_dropped)
        g_object_unref(request);
    // Destroying a window takes the web views in it along, which is why the next loop releases
    // only the views' own contexts.
    for (auto& [label, window] : m_windows)
        if (window->widget)
            gtk_widget_destroy(GTK_WIDGET(window->widget));
    for (auto& [label, view] : m_views)
        if (view->own_context)
            g_object_unref(view->own_context);
    // Plug-ins were made with a reference to the shell, so they go while its other members still
    // exist.
    m_plugins = PluginList {};
    if (m_context)
        g_object_unref(m_context);
    if (m_main_loop)
        g_main_loop_unref(m_main_loop);
}

// On any failure the half-built shell is destroyed on return, so the destructor has to cope with a
// context, loop or window that was never made.
core::Result<std::unique_ptr<ShellApp>> ShellApp::build(core::AppContext& app, ShellSetup setup)
{
    auto shell = std::make_unique<ShellApp>(Passkey {}, app, std::move(setup));
    ShellApp& self = *shell;
    // An aliasing pointer with an empty owner: the context can use the shell through it, but
    // dropping it never deletes the shell.
    app.provide<platform::WindowControl>(
        std::shared_ptr<platform::WindowControl>(std::shared_ptr<void>(), &self));
    app.provide<platform::EmbeddedViews>(make_embedded_views(self));

    std::weak_ptr<bool> alive = self.m_alive;
    // When the shell is gone the event is dropped, yet `taken` still runs, so whoever waits for it
    // is not left waiting.
    self.m_emitter = std::make_unique<EventEmitter>(
        self.m_loop, [&self, alive](std::string event, core::JsonValue payload, std::function<void()> taken) {
            if (auto living = alive.lock(); living && *living)
                self.deliver_event(std::move(event), std::move(payload), std::nullopt, std::move(taken));
            else if (taken)
                taken();
        });
    app.set_event_sink(self.m_emitter.get());
    app.set_poster(&self.m_loop);
    self.m_caret_rest = std::make_unique<CaretRest>();

    // The shell's own plug-ins come first; the application's follow in the order it added them.
    self.m_plugins.add(make_window_plugin(self));
    self.m_plugins.add(make_webview_plugin(self));
    self.m_plugins.add(make_event_plugin(self.m_app,
        self.m_events, [&self](std::string event, core::JsonValue payload, std::optional<std::string> label) {
            self.deliver_event(std::move(event), std::move(payload), std::move(label));
        }));
    for (auto& [name, factory] : self.m_setup.plugins.entries()) {
        auto plugin = factory(self);
        if (!plugin.ok())
            return plugin.take_error();
        self.m_plugins.add(plugin.take_value());
    }

    // The key and the router come before the main window, because handle_ipc checks requests
    // against the one and routes them through the other.
    self.m_invoke_key = generate_invoke_key();
    self.m_router
        = std::make_unique<IpcRouter>(self.m_setup.permissions, std::move(self.m_setup.invoke), self.m_plugins);

    TRY(self.open_main_window());
    return shell;
}

int ShellApp::run()
{
    m_main_loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(m_main_loop);
    return m_exit_code;
}

// Without a running loop only the exit code is stored.
void ShellApp::quit(int code)
{
    m_exit_code = code;
    if (m_main_loop && g_main_loop_is_running(m_main_loop))
        g_main_loop_quit(m_main_loop);
}

// Nothing comes back from this call: an unknown label is passed over silently, and a script error
// is not collected.
void ShellApp::call_page_callback(
    std::string_view webview_label, std::uint64_t callback, const core::JsonValue& payload)
{
    View* view = find_view(webview_label);
    if (!view)
        return;
    std::string script = callback_script(callback, core::write_json(payload));
    webkit_web_view_evaluate_javascript(
        view->widget, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// `ran` runs exactly once for each call that gets an answer, but for an unknown label it runs
// before this method returns.
void ShellApp::call_page_callback_then(std::string_view webview_label, std::uint64_t callback,
    const core::JsonValue& payload, std::function<void()> ran)
{
    View* view = find_view(webview_label);
    if (!view) {
        ran();
        return;
    }
    std::string script = callback_script(callback, core::write_json(payload));
    // Owned by the call until its answer comes (an error too, when the page went away).
    auto owned = std::make_unique<std::function<void()>>(std::move(ran));
    webkit_web_view_evaluate_javascript(
        view->widget, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the function released below, so it is freed after it has run.
            std::unique_ptr<std::function<void()>> ran(static_cast<std::function<void()>*>(data));
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
                g_object_unref(value);
            if (error)
                g_error_free(error);
            (*ran)();
        },
        owned.release());
}

void ShellApp::deliver_event(
    std::string event, core::JsonValue payload, std::optional<std::string> label, std::function<void()> taken)
{
    auto deliveries = m_events.deliveries(event, payload, label);
    if (!taken) {
        for (const auto& delivery : deliveries)
            call_page_callback(delivery.webview_label, delivery.handler, delivery.envelope);
        return;
    }
    // One count for each page's answer and one for this loop, so `taken` runs once, after the last.
    auto waiting = std::make_shared<std::pair<std::size_t, std::function<void()>>>(deliveries.size() + 1, std::move(taken));
    // With three deliveries the count starts at 4: the pages' answers bring it down by 3 and the
    // call at the end by 1. With none it starts at 1, and that last call runs `taken` at once.
    auto answered = [waiting] {
        if (--waiting->first == 0)
            waiting->second();
    };
    for (const auto& delivery : deliveries)
        call_page_callback_then(delivery.webview_label, delivery.handler, delivery.envelope, answered);
    answered();
}

// The map is keyed by label, so a lookup by widget walks all views; requests and messages name
// their sender only by widget.
ShellApp::View* ShellApp::find_view(WebKitWebView* widget)
{
    for (auto& [label, view] : m_views)
        if (view->widget == widget)
            return view.get();
    return nullptr;
}

ShellApp::View* ShellApp::find_view(std::string_view label)
{
    auto found = m_views.find(label);
    return found == m_views.end() ? nullptr : found->second.get();
}

const ShellApp::View* ShellApp::find_view(std::string_view label) const
{
    auto found = m_views.find(label);
    return found == m_views.end() ? nullptr : found->second.get();
}

core::Result<ShellApp::View*> ShellApp::require_view(std::string_view label)
{
    View* view = find_view(label);
    if (!view)
        return core::fail("webview not found");
    return view;
}

ShellApp::Window* ShellApp::find_window(std::string_view label)
{
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

const ShellApp::Window* ShellApp::find_window(std::string_view label) const
{
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

// Null stands both for an unknown label and for a window whose widget is already destroyed.
GtkWindow* ShellApp::window(std::string_view label) const
{
    const Window* found = find_window(label);
    return found ? found->widget : nullptr;
}

std::optional<ShellApp::Press> ShellApp::last_press(std::string_view window_label) const
{
    const Window* found = find_window(window_label);
    return found ? found->press : std::nullopt;
}

WebKitWebView* ShellApp::view(std::string_view label) const
{
    const View* found = find_view(label);
    return found ? found->widget : nullptr;
}

std::vector<std::string> ShellApp::labels() const
{
    std::vector<std::string> labels;
    for (const auto& [label, view] : m_views)
        labels.push_back(label);
    return labels;
}

// A window's record can outlast its widget, so destroyed ones are left out. The labels come in the
// map's sorted order.
std::vector<std::string> ShellApp::window_labels() const
{
    std::vector<std::string> labels;
    for (const auto& [label, window] : m_windows)
        if (window->widget)
            labels.push_back(label);
    return labels;
}

// --- Full screen ---------------------------------------------------------------------------------

core::Result<void> ShellApp::set_fullscreen(std::string_view window_label, bool fullscreen)
{
    Window* window = find_window(window_label);
    if (!window || !window->widget)
        return core::fail("window not found");
    // The state is recorded at once: without a window manager GTK never reports the change.
    window->fullscreen = fullscreen;
    fullscreen ? gtk_window_fullscreen(window->widget) : gtk_window_unfullscreen(window->widget);
    return core::success();
}

// Works from the recorded state, not from GTK's, so two calls in a row undo each other even if the
// window manager has not reacted yet.
core::Result<bool> ShellApp::toggle_fullscreen(std::string_view window_label)
{
    bool now = TRY(is_fullscreen(window_label));
    TRY(set_fullscreen(window_label, !now));
    return !now;
}

core::Result<bool> ShellApp::is_fullscreen(std::string_view window_label)
{
    Window* window = find_window(window_label);
    if (!window || !window->widget)
        return core::fail("window not found");
    return window->fullscreen;
}

} // namespace zorva::shell::gtk
