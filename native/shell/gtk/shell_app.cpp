#include "shell/gtk/shell_app.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include "core/json.h"
#include "shell/gtk/embedded_pages.h"
#include "shell/gtk/page_scripts.h"
#include "shell/invoke_key.h"
#include "shell/plugins.h"

namespace zorva::shell::gtk {

namespace {
constexpr std::string_view kAllowedPages = "app://localhost/*";
constexpr std::size_t kKeptDroppedRequests = 64;

template <typename T> struct GObjectDeleter {
    void operator()(T* object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    for (auto position = text.find(from); position != std::string::npos;
         position = text.find(from, position + to.size()))
        text.replace(position, from.size(), to);
    return text;
}

config::SchemeRequest read_scheme_request(WebKitURISchemeRequest* request)
{
    config::SchemeRequest scheme;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    scheme.method = method ? method : "GET";
    scheme.url = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value))
            scheme.headers.emplace_back(name, value);
    }
    return scheme;
}

// Reads at most one byte more than the request limit, so that a larger body is recognised without
// being held whole.
std::string read_body(WebKitURISchemeRequest* request)
{
    std::string body;
    GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    if (!stream)
        return body;
    char buffer[65536];
    while (body.size() <= kMaxRequestBody) {
        std::size_t wanted = std::min(sizeof buffer, kMaxRequestBody + 1 - body.size());
        gssize read = g_input_stream_read(stream.get(), buffer, wanted, nullptr, nullptr);
        if (read <= 0)
            break;
        body.append(buffer, static_cast<std::size_t>(read));
    }
    return body;
}

void finish(WebKitURISchemeRequest* request, const config::SchemeResponse& response)
{
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> answer(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
    webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
    std::string type(response.header("Content-Type"));
    if (!type.empty())
        webkit_uri_scheme_response_set_content_type(answer.get(), type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

config::SchemeResponse preflight_answer()
{
    config::SchemeResponse response;
    response.status = 204;
    response.headers = {
        { "Access-Control-Allow-Origin", std::string(kAppOrigin) },
        { "Access-Control-Allow-Methods", "POST" },
        { "Access-Control-Allow-Headers", "Content-Type, Zorva-Invoke-Key, Zorva-Callback, Zorva-Error" },
    };
    return response;
}

// Signal handlers are plain functions; the cast is the one GLib expects.
template <typename F> GCallback as_callback(F* function)
{
    return reinterpret_cast<GCallback>(function);
}

struct ScriptMessageTarget {
    ShellApp* shell;
    std::string webview_label;
};
}

struct ShellApp::View {
    std::string label;
    std::string window_label;
    WebKitWebView* widget = nullptr; // owned by its container
    WebKitWebContext* own_context = nullptr;
    std::optional<std::filesystem::path> data_directory;
    WebviewBounds bounds;
    std::uint64_t generation = 0;
    bool child = false;
};

struct ShellApp::Window {
    std::string label;
    GtkWindow* widget = nullptr;
    GtkOverlay* overlay = nullptr;
    std::optional<Press> press;
    bool fullscreen = false;
    int x = INT32_MIN, y = INT32_MIN, width = -1, height = -1;
};

struct ShellApp::Pending {
    WebKitURISchemeRequest* request = nullptr;
    std::string webview_label;
    std::uint64_t generation = 0;
    ~Pending()
    {
        if (request)
            g_object_unref(request);
    }
};

namespace {
void attach_task(GSource* source, core::Task task)
{
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<core::Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        std::make_unique<core::Task>(std::move(task)).release(),
        [](gpointer data) { std::unique_ptr<core::Task>(static_cast<core::Task*>(data)).reset(); });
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
    attach_task(g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(delay.count(), 0))), std::move(task));
}

ShellApp::ShellApp(Passkey, core::AppContext& app, ShellSetup setup)
    : m_app(app)
    , m_setup(std::move(setup))
    , m_alive(std::make_shared<bool>(true))
{
}

ShellApp::~ShellApp()
{
    *m_alive = false;
    m_app.set_event_sink(nullptr);
    m_app.set_poster(nullptr);
    m_pending.clear();
    for (WebKitURISchemeRequest* request : m_dropped)
        g_object_unref(request);
    for (auto& [label, window] : m_windows)
        if (window->widget)
            gtk_widget_destroy(GTK_WIDGET(window->widget));
    for (auto& [label, view] : m_views)
        if (view->own_context)
            g_object_unref(view->own_context);
    m_plugins = PluginList {};
    if (m_context)
        g_object_unref(m_context);
    if (m_main_loop)
        g_main_loop_unref(m_main_loop);
}

core::Result<std::unique_ptr<ShellApp>> ShellApp::build(
    core::AppContext& app, ShellBuilder& builder, ShellSetup setup)
{
    auto shell = std::make_unique<ShellApp>(Passkey {}, app, std::move(setup));
    ShellApp& self = *shell;
    builder.provide_states(app);
    app.provide<platform::WindowControl>(
        std::shared_ptr<platform::WindowControl>(std::shared_ptr<void>(), &self));
    app.provide<platform::EmbeddedViews>(make_embedded_pages(self));

    std::weak_ptr<bool> alive = self.m_alive;
    self.m_emitter = std::make_unique<EventEmitter>(
        self.m_loop, [&self, alive](std::string event, core::JsonValue payload) {
            if (auto living = alive.lock(); living && *living)
                self.deliver_event(std::move(event), std::move(payload));
        });
    app.set_event_sink(self.m_emitter.get());
    app.set_poster(&self.m_loop);

    // The shell's own plug-ins come first; the application's follow in the order it added them.
    self.m_plugins.add(make_window_plugin(self));
    self.m_plugins.add(make_webview_plugin(self));
    self.m_plugins.add(make_event_plugin(self.m_app,
        self.m_events, [&self](std::string event, core::JsonValue payload, std::optional<std::string> label) {
            self.deliver_event(std::move(event), std::move(payload), std::move(label));
        }));
    for (auto& [name, factory] : builder.take_plugins()) {
        auto plugin = factory(self);
        if (!plugin.ok())
            return plugin.take_error();
        self.m_plugins.add(plugin.take_value());
    }

    AccessCheck access
        = [&self](std::string_view command, const Caller& caller) -> std::optional<std::string> {
        auto grant = config::check_access(
            self.m_setup.permissions, command, caller.window_label, caller.webview_label, caller.page_url);
        if (grant.ok())
            return std::nullopt;
        return grant.error().text;
    };
    self.m_router = std::make_unique<IpcRouter>(
        generate_invoke_key(), std::move(access), builder.take_invoke_handler(), self.m_plugins, self.m_loop);

    TRY(self.open_main_window());
    return shell;
}

void ShellApp::on_ipc_request(WebKitURISchemeRequest* request, gpointer self)
{
    static_cast<ShellApp*>(self)->handle_ipc(request);
}

void ShellApp::on_app_request(WebKitURISchemeRequest* request, gpointer self)
{
    auto& shell = *static_cast<ShellApp*>(self);
    finish(request, shell.m_setup.serve_app(read_scheme_request(request)));
}

void ShellApp::on_asset_request(WebKitURISchemeRequest* request, gpointer self)
{
    auto& shell = *static_cast<ShellApp*>(self);
    // A child web view without a data folder of its own shares this context: local files are shown
    // only to the application's own pages, and every other page gets the same refusal whether the
    // file exists or not.
    View* view = shell.find_view(webkit_uri_scheme_request_get_web_view(request));
    const char* page = view ? webkit_web_view_get_uri(view->widget) : nullptr;
    if (!page || !config::is_local_origin(page)) {
        finish(request, config::SchemeResponse { 403, {}, "" });
        return;
    }
    finish(request, shell.m_setup.serve_asset(read_scheme_request(request)));
}

void ShellApp::on_extra_request(WebKitURISchemeRequest* request, gpointer self)
{
    auto& shell = *static_cast<ShellApp*>(self);
    auto found = shell.m_setup.extra_schemes.find(webkit_uri_scheme_request_get_scheme(request));
    if (found == shell.m_setup.extra_schemes.end())
        return;
    std::string body = read_body(request);
    finish(request, found->second(read_scheme_request(request), body));
}

void ShellApp::handle_ipc(WebKitURISchemeRequest* request)
{
    config::SchemeRequest scheme = read_scheme_request(request);
    if (scheme.method == "OPTIONS") {
        finish(request, preflight_answer());
        return;
    }
    View* view = find_view(webkit_uri_scheme_request_get_web_view(request));
    if (!view) {
        std::fprintf(stderr, "zorva: dropped an IPC request from a web view the shell does not know\n");
        keep_unanswered(request);
        return;
    }
    const char* page = webkit_web_view_get_uri(view->widget);
    Caller caller { view->window_label, view->label, page ? page : "" };
    // The key is checked before the body is read, so that a page without it costs no parsing.
    if (!invoke_keys_match(m_router->invoke_key(), scheme.header(kInvokeKeyHeader))) {
        std::fprintf(stderr, "zorva: dropped an IPC request from %s: the invoke key does not match\n",
            caller.page_url.c_str());
        keep_unanswered(request);
        return;
    }
    std::string body = read_body(request);
    auto parsed = parse_ipc_request(scheme, body);
    if (!parsed.ok()) {
        finish(request, encode_answer(IpcAnswer::error(parsed.error().text)));
        return;
    }
    std::uint64_t id = m_next_pending++;
    auto pending = std::make_unique<Pending>();
    pending->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    pending->webview_label = view->label;
    pending->generation = view->generation;
    m_pending.emplace(id, std::move(pending));
    std::weak_ptr<bool> alive = m_alive;
    auto outcome = m_router->route(parsed.take_value(), caller, [this, alive, id](IpcAnswer answer) {
        if (auto living = alive.lock(); living && *living)
            answer_pending(id, std::move(answer));
    });
    if (outcome == RouteOutcome::Dropped) {
        keep_unanswered(request);
        m_pending.erase(id);
    }
}

void ShellApp::keep_unanswered(WebKitURISchemeRequest* request)
{
    // Only the latest few stay referenced; an older one is let go still unanswered.
    m_dropped.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    if (m_dropped.size() > kKeptDroppedRequests) {
        g_object_unref(m_dropped.front());
        m_dropped.pop_front();
    }
}

void ShellApp::answer_pending(std::uint64_t id, IpcAnswer answer)
{
    auto found = m_pending.find(id);
    if (found == m_pending.end())
        return;
    std::unique_ptr<Pending> pending = std::move(found->second);
    m_pending.erase(found);
    // An answer for a page that is gone or has reloaded is dropped.
    const View* view = find_view(pending->webview_label);
    if (!view || view->generation != pending->generation)
        return;
    finish(pending->request, encode_answer(answer));
}

void ShellApp::handle_message(WebKitWebView* widget, JSCValue* message)
{
    View* view = find_view(widget);
    if (!view)
        return;
    char* json = jsc_value_to_json(message, 0);
    std::string_view message_text = json ? json : "null";
    // The message carries no ids that could be read without parsing it, so one above the limit is
    // dropped unanswered rather than parsed.
    if (message_text.size() > kMaxRequestBody) {
        std::fprintf(stderr,
            "zorva: dropped an IPC message of %zu bytes: larger than the limit of %zu bytes\n",
            message_text.size(), kMaxRequestBody);
        g_free(json);
        return;
    }
    auto parsed = core::parse_json(message_text);
    g_free(json);
    if (!parsed.ok() || !parsed.value().is_object())
        return;
    const core::JsonValue& value = parsed.value();
    IpcRequest request;
    auto text = [&](const char* key) {
        auto found = value.find(key);
        return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    auto number = [&](const char* key) -> std::optional<std::uint64_t> {
        auto found = value.find(key);
        if (found == value.end() || !found->is_number_unsigned())
            return std::nullopt;
        return found->get<std::uint64_t>();
    };
    request.command = text("cmd");
    request.invoke_key = text("key");
    request.callback = number("callback");
    request.error = number("error");
    auto args = value.find("args");
    auto bytes = value.find("bytes");
    if (bytes != value.end() && bytes->is_boolean() && bytes->get<bool>() && args != value.end()
        && args->is_array()) {
        request.bytes_payload = true;
        request.arguments = core::JsonValue();
        for (const auto& byte : *args)
            request.bytes
                += static_cast<char>(byte.is_number_unsigned() ? byte.get<std::uint64_t>() & 255 : 0);
    } else if (args != value.end()) {
        request.arguments = *args;
    }
    const char* page = webkit_web_view_get_uri(widget);
    Caller caller { view->window_label, view->label, page ? page : "" };
    std::string label = view->label;
    std::uint64_t generation = view->generation;
    std::weak_ptr<bool> alive = m_alive;
    IpcRequest copy_for_ids;
    copy_for_ids.callback = request.callback;
    copy_for_ids.error = request.error;
    m_router->route(std::move(request), caller,
        [this, alive, label, generation, ids = std::move(copy_for_ids)](IpcAnswer answer) {
            auto living = alive.lock();
            if (!living || !*living)
                return;
            View* target = find_view(label);
            if (!target || target->generation != generation)
                return;
            std::string script = answer_script(ids, answer);
            if (!script.empty())
                webkit_web_view_evaluate_javascript(
                    target->widget, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        });
}

WebKitUserContentManager* ShellApp::page_scripts(
    std::string_view window_label, std::string_view webview_label)
{
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    const char* allow[] = { kAllowedPages.data(), nullptr };
    std::string bridge
        = replace_all(scripts::bridge, "__ZORVA_INVOKE_KEY__", core::json_quote(m_router->invoke_key()));
    bridge = replace_all(std::move(bridge), "__ZORVA_WINDOW_LABEL__", core::json_quote(window_label));
    bridge = replace_all(std::move(bridge), "__ZORVA_WEBVIEW_LABEL__", core::json_quote(webview_label));
    for (const std::string& source : { bridge, std::string(scripts::drag_regions),
             std::string(scripts::dialog), std::string(scripts::opener) }) {
        WebKitUserScript* script
            = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
    auto target
        = std::make_unique<ScriptMessageTarget>(ScriptMessageTarget { this, std::string(webview_label) });
    g_signal_connect_data(
        manager, "script-message-received::zorvaIpc",
        as_callback(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
            auto& target = *static_cast<ScriptMessageTarget*>(data);
            View* view = target.shell->find_view(target.webview_label);
            if (view)
                target.shell->handle_message(view->widget, webkit_javascript_result_get_js_value(result));
        }),
        target.release(),
        [](gpointer data, GClosure*) {
            std::unique_ptr<ScriptMessageTarget>(static_cast<ScriptMessageTarget*>(data)).reset();
        },
        GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler(manager, "zorvaIpc");
    return manager;
}

core::Result<void> ShellApp::open_main_window()
{
    const config::WindowConfig& config = m_setup.main_window;
    std::error_code error;
    std::filesystem::create_directories(m_setup.web_data_directory, error);
    std::filesystem::create_directories(m_setup.web_cache_directory, error);
    GObjectPtr<WebKitWebsiteDataManager> data(config.incognito
            ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new("base-data-directory", m_setup.web_data_directory.c_str(),
                "base-cache-directory", m_setup.web_cache_directory.c_str(), nullptr));
    m_context = webkit_web_context_new_with_website_data_manager(data.get());
    if (!config.incognito) {
        auto cookies = m_setup.web_data_directory / "cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(m_context),
            cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    webkit_web_context_register_uri_scheme(m_context, "app", &ShellApp::on_app_request, this, nullptr);
    webkit_web_context_register_uri_scheme(m_context, "asset", &ShellApp::on_asset_request, this, nullptr);
    webkit_web_context_register_uri_scheme(m_context, "ipc", &ShellApp::on_ipc_request, this, nullptr);
    for (const auto& [scheme, handler] : m_setup.extra_schemes)
        webkit_web_context_register_uri_scheme(
            m_context, scheme.c_str(), &ShellApp::on_extra_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "asset");

    if (m_setup.automation) {
        webkit_web_context_set_automation_allowed(m_context, TRUE);
        g_signal_connect(m_context, "automation-started",
            as_callback(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                WebKitApplicationInfo* info = webkit_application_info_new();
                webkit_application_info_set_name(info, "zorva");
                webkit_application_info_set_version(info, 1, 0, 0);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                g_signal_connect(session, "create-web-view",
                    as_callback(+[](WebKitAutomationSession*, gpointer shell) -> WebKitWebView* {
                        return static_cast<ShellApp*>(shell)->view("main");
                    }),
                    data);
            }),
            this);
    }

    auto window = std::make_unique<Window>();
    window->label = config.label;
    window->widget = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* gtk_window = window->widget;
    gtk_window_set_title(gtk_window, config.title.c_str());
    gtk_window_set_default_size(gtk_window, static_cast<int>(config.width), static_cast<int>(config.height));
    GdkGeometry geometry {};
    int hints = 0;
    if (config.min_width || config.min_height) {
        geometry.min_width = static_cast<int>(config.min_width.value_or(0));
        geometry.min_height = static_cast<int>(config.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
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
    if (config.x && config.y)
        gtk_window_move(gtk_window, static_cast<int>(*config.x), static_cast<int>(*config.y));
    if (m_setup.icon.width > 0
        && m_setup.icon.rgba.size()
            >= static_cast<std::size_t>(m_setup.icon.width * m_setup.icon.height * 4)) {
        GdkPixbuf* icon = gdk_pixbuf_new_from_data(m_setup.icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
            m_setup.icon.width, m_setup.icon.height, m_setup.icon.width * 4, nullptr, nullptr);
        GdkPixbuf* copy = gdk_pixbuf_copy(icon); // the window keeps its own pixels
        gtk_window_set_icon(gtk_window, copy);
        g_object_unref(copy);
        g_object_unref(icon);
    }
    // Opaque black until the page paints.
    GtkCssProvider* css = gtk_css_provider_new();
    std::string rule = fmt::format("window {{ background-color: rgba({},{},{},{}); }}",
        config.background_color.red, config.background_color.green, config.background_color.blue,
        config.background_color.alpha / 255.0);
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(gtk_window)),
        GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    window->overlay = GTK_OVERLAY(gtk_overlay_new());
    gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(window->overlay));

    WebKitUserContentManager* manager = page_scripts(config.label, config.label);
    WebKitSettings* settings = webkit_settings_new();
    if (config.user_agent)
        webkit_settings_set_user_agent(settings, config.user_agent->c_str());
    webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
    if (config.devtools)
        webkit_settings_set_enable_developer_extras(settings, *config.devtools);
    auto* widget = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager", manager,
            "settings", settings, "is-controlled-by-automation", m_setup.automation ? TRUE : FALSE, nullptr));
    g_object_unref(manager);
    g_object_unref(settings);
    GdkRGBA black { config.background_color.red / 255.0, config.background_color.green / 255.0,
        config.background_color.blue / 255.0, config.background_color.alpha / 255.0 };
    webkit_web_view_set_background_color(widget, &black);
    gtk_container_add(GTK_CONTAINER(window->overlay), GTK_WIDGET(widget));

    auto view = std::make_unique<View>();
    view->label = config.label;
    view->window_label = config.label;
    view->widget = widget;
    View& view_ref = *view;
    m_views.emplace(view->label, std::move(view));
    attach_view_signals(view_ref);

    Window& window_ref = *window;
    m_windows.emplace(window->label, std::move(window));
    g_signal_connect(gtk_window, "destroy", as_callback(+[](GtkWidget*, gpointer data) {
        auto& shell = *static_cast<ShellApp*>(data);
        // Closing the main window ends the event loop.
        auto found = shell.m_windows.find(std::string_view("main"));
        if (found != shell.m_windows.end()) {
            found->second->widget = nullptr;
            shell.quit(0);
        }
    }),
        this);
    g_signal_connect(gtk_window, "window-state-event",
        as_callback(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
            auto& window = *static_cast<Window*>(data);
            if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
                window.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
            return FALSE;
        }),
        &window_ref);
    struct ConfigureTarget {
        ShellApp* shell;
        Window* window;
    };
    g_signal_connect_data(
        gtk_window, "configure-event",
        as_callback(+[](GtkWidget*, GdkEventConfigure* event, gpointer data) -> gboolean {
            auto& target = *static_cast<ConfigureTarget*>(data);
            Window& window = *target.window;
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
        std::make_unique<ConfigureTarget>(ConfigureTarget { this, &window_ref }).release(),
        [](gpointer data, GClosure*) {
            std::unique_ptr<ConfigureTarget>(static_cast<ConfigureTarget*>(data)).reset();
        },
        GConnectFlags(0));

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

void ShellApp::attach_view_signals(View& view)
{
    struct Target {
        ShellApp* shell;
        std::string label;
    };
    auto connect = [&](const char* signal, GCallback callback) {
        g_signal_connect_data(
            view.widget, signal, callback, std::make_unique<Target>(Target { this, view.label }).release(),
            [](gpointer data, GClosure*) { std::unique_ptr<Target>(static_cast<Target*>(data)).reset(); },
            GConnectFlags(0));
    };
    connect(
        "button-press-event", as_callback(+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
            auto& target = *static_cast<Target*>(data);
            View* view = target.shell->find_view(target.label);
            if (!view)
                return FALSE;
            if (Window* window = target.shell->find_window(view->window_label))
                window->press = Press { event->x_root, event->y_root, event->button, event->time };
            return FALSE;
        }));
    connect("load-changed", as_callback(+[](WebKitWebView* widget, WebKitLoadEvent event, gpointer data) {
        auto& target = *static_cast<Target*>(data);
        View* view = target.shell->find_view(target.label);
        if (!view)
            return;
        if (event == WEBKIT_LOAD_STARTED) {
            // A new page: the old one's callbacks and pending answers are gone.
            ++view->generation;
            target.shell->m_events.forget_webview(view->label);
        }
        if (event == WEBKIT_LOAD_COMMITTED && view->child && target.shell->m_navigation_observer) {
            const char* uri = webkit_web_view_get_uri(widget);
            const char* title = webkit_web_view_get_title(widget);
            target.shell->m_navigation_observer({ view->label, uri ? uri : "", title ? title : "" });
        }
    }));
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
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }));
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

int ShellApp::run()
{
    m_main_loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(m_main_loop);
    return m_exit_code;
}

void ShellApp::quit(int code)
{
    m_exit_code = code;
    if (m_main_loop && g_main_loop_is_running(m_main_loop))
        g_main_loop_quit(m_main_loop);
}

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

void ShellApp::deliver_event(std::string event, core::JsonValue payload, std::optional<std::string> label)
{
    for (const auto& delivery : m_events.deliveries(event, payload, label))
        call_page_callback(delivery.webview_label, delivery.handler, delivery.envelope);
}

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

// --- Child web views -----------------------------------------------------------------------------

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
    WebKitWebContext* context = m_context;
    if (options.data_directory) {
        std::error_code error;
        std::filesystem::create_directories(*options.data_directory / "cache", error);
        GObjectPtr<WebKitWebsiteDataManager> data(
            webkit_website_data_manager_new("base-data-directory", options.data_directory->c_str(),
                "base-cache-directory", (*options.data_directory / "cache").c_str(), nullptr));
        // A context of its own has none of the application's schemes: its pages cannot reach the IPC.
        view->own_context = webkit_web_context_new_with_website_data_manager(data.get());
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(view->own_context),
            (*options.data_directory / "cookies.sqlite").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        context = view->own_context;
    }
    WebKitUserContentManager* manager = page_scripts(options.window_label, options.label);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    if (options.user_agent)
        webkit_settings_set_user_agent(settings, options.user_agent->c_str());
    view->widget = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
        "user-content-manager", manager, "settings", settings, nullptr));
    g_object_unref(manager);
    g_object_unref(settings);
    GtkWidget* widget = GTK_WIDGET(view->widget);
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    gtk_widget_set_valign(widget, GTK_ALIGN_START);
    gtk_overlay_add_overlay(window->overlay, widget);
    View& view_ref = *view;
    m_views.emplace(view->label, std::move(view));
    attach_view_signals(view_ref);
    TRY(set_bounds(options.label, options.bounds));
    if (options.visible)
        gtk_widget_show(widget);
    if (!options.url.empty())
        webkit_web_view_load_uri(view_ref.widget, options.url.c_str());
    return core::success();
}

void ShellApp::forget_view(const std::string& label)
{
    m_events.forget_webview(label);
    auto found = m_views.find(label);
    if (found == m_views.end())
        return;
    std::unique_ptr<View> view = std::move(found->second);
    m_views.erase(found);
    if (view->widget)
        gtk_widget_destroy(GTK_WIDGET(view->widget));
    if (view->own_context)
        g_object_unref(view->own_context);
}

core::Result<void> ShellApp::close_webview(std::string_view label)
{
    View* view = find_view(label);
    if (!view)
        return core::fail("webview not found");
    if (!view->child)
        return core::fail("the window's own web view closes with its window");
    forget_view(std::string(label));
    return core::success();
}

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

core::Result<WebviewBounds> ShellApp::bounds(std::string_view label)
{
    View* view = find_view(label);
    if (!view)
        return core::fail("webview not found");
    if (view->child)
        return view->bounds;
    GtkAllocation allocation;
    gtk_widget_get_allocation(GTK_WIDGET(view->widget), &allocation);
    return WebviewBounds { 0, 0, static_cast<double>(allocation.width),
        static_cast<double>(allocation.height) };
}

core::Result<void> ShellApp::set_zoom(std::string_view label, double zoom)
{
    View* view = find_view(label);
    if (!view)
        return core::fail("webview not found");
    webkit_web_view_set_zoom_level(view->widget, zoom);
    return core::success();
}

core::Result<void> ShellApp::set_visible(std::string_view label, bool visible)
{
    View* view = find_view(label);
    if (!view)
        return core::fail("webview not found");
    visible ? gtk_widget_show(GTK_WIDGET(view->widget)) : gtk_widget_hide(GTK_WIDGET(view->widget));
    return core::success();
}

core::Result<void> ShellApp::navigate(std::string_view label, std::string_view url)
{
    View* view = find_view(label);
    if (!view)
        return core::fail("webview not found");
    webkit_web_view_load_uri(view->widget, std::string(url).c_str());
    return core::success();
}

core::Result<void> ShellApp::set_user_agent(std::string_view label, std::string_view user_agent)
{
    View* view = find_view(label);
    if (!view)
        return core::fail("webview not found");
    webkit_settings_set_user_agent(
        webkit_web_view_get_settings(view->widget), std::string(user_agent).c_str());
    return core::success();
}

core::Result<std::string> ShellApp::url(std::string_view label)
{
    View* view = find_view(label);
    if (!view)
        return core::fail("webview not found");
    const char* uri = webkit_web_view_get_uri(view->widget);
    return std::string(uri ? uri : "");
}

core::Result<std::string> ShellApp::title(std::string_view label)
{
    View* view = find_view(label);
    if (!view)
        return core::fail("webview not found");
    const char* title = webkit_web_view_get_title(view->widget);
    return std::string(title ? title : "");
}

core::Result<std::optional<std::filesystem::path>> ShellApp::data_directory(std::string_view label)
{
    View* view = find_view(label);
    if (!view)
        return core::fail("webview not found");
    if (view->data_directory)
        return std::optional<std::filesystem::path>(*view->data_directory);
    return std::optional<std::filesystem::path>(m_setup.web_data_directory);
}

void ShellApp::evaluate_script(
    std::string_view label, std::string_view script, std::function<void(core::Result<core::JsonValue>)> done)
{
    View* view = find_view(label);
    if (!view) {
        done(core::fail("webview not found"));
        return;
    }
    using Done = std::function<void(core::Result<core::JsonValue>)>;
    webkit_web_view_call_async_javascript_function(
        view->widget, std::string(script).c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (!value) {
                std::string text = error ? error->message : "the script failed";
                if (error)
                    g_error_free(error);
                (*done)(core::Error { text });
                return;
            }
            // jsc_value_to_string cuts at a lone surrogate; JSON keeps everything.
            char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
            g_object_unref(value);
            auto parsed = core::parse_json(json ? json : "null");
            g_free(json);
            (*done)(std::move(parsed));
        },
        std::make_unique<Done>(std::move(done)).release());
}

std::vector<std::string> ShellApp::labels() const
{
    std::vector<std::string> labels;
    for (const auto& [label, view] : m_views)
        labels.push_back(label);
    return labels;
}

void ShellApp::set_navigation_observer(std::function<void(const WebviewNavigation&)> observer)
{
    m_navigation_observer = std::move(observer);
}

void ShellApp::set_new_window_observer(std::function<void(std::string_view, std::string_view)> observer)
{
    m_new_window_observer = std::move(observer);
}

} // namespace zorva::shell::gtk
