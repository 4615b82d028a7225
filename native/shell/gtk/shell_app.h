#pragma once

// The application on GTK 3 and WebKitGTK: the main window and its web view, child web views by
// label, the app:, asset: and ipc: schemes, the page scripts, and the plug-ins. Main loop only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/permissions.h"
#include "config/scheme_types.h"
#include "core/app_context.h"
#include "platform/window_control.h"
#include "shell/child_webview.h"
#include "shell/event_hub.h"
#include "shell/ipc_router.h"
#include "shell/plugin.h"
#include "shell/shell_setup.h"

namespace zorva::shell::gtk {

class CaretRest;

// A GLib main-context poster: callable from any thread.
class GtkMainLoop final : public MainLoop {
public:
    void post(core::Task task) override;
    void post_after(std::chrono::milliseconds delay, core::Task task) override;
};

class ShellApp final : public PluginHost, public platform::WindowControl {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // Provides the window control and the embedded views into the context, runs the plug-ins'
    // set-ups and opens the main window. Needs an initialised GTK.
    static core::Result<std::unique_ptr<ShellApp>> build(core::AppContext& app, ShellSetup setup);
    ShellApp(Passkey, core::AppContext& app, ShellSetup setup); // through build()
    ~ShellApp() override;
    ShellApp(const ShellApp&) = delete;
    ShellApp& operator=(const ShellApp&) = delete;

    // Runs the event loop until the main window closes or quit() is called; answers the exit code.
    int run();
    void quit(int code);

    // The main window's label, from the configuration.
    const std::string& main_label() const { return m_setup.main_window.label; }
    // Closes the window at once, without asking its page (the page's own close, and the end of a
    // close request). "window not found" for an unknown or closed window.
    core::Result<void> close_window(std::string_view label);
    // The event the main page gets when the window manager asks to close the main window. The
    // window then stays open until the page closes it, or kClosePatience has passed since the
    // request or since the page last said it is still saving (hold_close), but never longer than
    // kCloseHardLimit after the request.
    static constexpr std::string_view kCloseRequestedEvent = "zorva-close-requested";
    static constexpr unsigned kClosePatienceMs = 3000;
    static constexpr unsigned kCloseHardLimitMs = 15000;
    // The page is still saving: a pending close request waits kClosePatience more, within its hard
    // limit. Without a pending request, or for an unknown window, nothing happens.
    void hold_close(std::string_view label);

    // PluginHost
    core::AppContext& app() override { return m_app; }
    void call_page_callback(
        std::string_view webview_label, std::uint64_t callback, const core::JsonValue& payload) override;
    // The same; `ran` runs on the main loop once the page has run it, or could not.
    void call_page_callback_then(std::string_view webview_label, std::uint64_t callback,
        const core::JsonValue& payload, std::function<void()> ran);

    // platform::WindowControl; it also provides itself and the embedded views into the context.
    core::Result<void> set_fullscreen(std::string_view window_label, bool fullscreen) override;
    core::Result<bool> is_fullscreen(std::string_view window_label) override;
    // Answers the new state: true when the window is now full screen.
    core::Result<bool> toggle_fullscreen(std::string_view window_label);

    // Child web views by label. An unknown label fails with "webview not found".
    core::Result<void> create_webview(ChildWebviewOptions options);
    core::Result<void> close_webview(std::string_view label);
    core::Result<void> set_bounds(std::string_view label, WebviewBounds bounds);
    core::Result<WebviewBounds> bounds(std::string_view label);
    core::Result<void> set_zoom(std::string_view label, double zoom);
    core::Result<void> set_visible(std::string_view label, bool visible);
    core::Result<void> navigate(std::string_view label, std::string_view url);
    core::Result<void> set_user_agent(std::string_view label, std::string_view user_agent);
    core::Result<std::string> url(std::string_view label);
    core::Result<std::string> title(std::string_view label);
    core::Result<std::optional<std::filesystem::path>> data_directory(std::string_view label);
    // The script is a function body: its return value (a promise is awaited) comes back as JSON.
    void evaluate_script(std::string_view label, std::string_view script,
        std::function<void(core::Result<core::JsonValue>)> done);
    std::vector<std::string> labels() const;
    void set_navigation_observer(std::function<void(const WebviewNavigation&)> observer);
    void set_new_window_observer(std::function<void(std::string_view, std::string_view)> observer);

    // For the GTK plug-ins.
    struct Press {
        double root_x = 0;
        double root_y = 0;
        guint button = 0;
        guint32 time = 0;
    };
    GtkWindow* window(std::string_view label) const;
    std::optional<Press> last_press(std::string_view window_label) const;
    WebKitWebView* view(std::string_view label) const;
    std::vector<std::string> window_labels() const;
    const config::PermissionTable& permissions() const { return m_setup.permissions; }
    // Sends an event to every listener (or to those of one label) on the pages; `taken`, when
    // given, runs once every page has run its callback (or could not).
    void deliver_event(std::string event, core::JsonValue payload, std::optional<std::string> label = std::nullopt,
        std::function<void()> taken = {});
    EventHub& events() { return m_events; }
    const std::string& invoke_key() const { return m_invoke_key; }

private:
    struct View;
    struct Window;
    struct Pending;

    // main_window.cpp
    core::Result<void> open_main_window();
    WebKitWebContext* make_main_context();
    GtkWindow* make_main_window(Window& window);
    void connect_window_signals(Window& window);
    bool on_delete_event(Window& window);
    // (Re)starts the close request's timer: at its end the window closes without the page.
    void arm_close_timer(Window& window, unsigned delay_ms);
    // page_scripts.cpp
    WebKitUserContentManager* page_scripts(std::string_view window_label, std::string_view webview_label);
    // web_views.cpp
    // Every web view is made here, with the page scripts of its labels; it takes the settings.
    WebKitWebView* make_web_view(WebKitWebContext* context, std::string_view window_label,
        std::string_view webview_label, WebKitSettings* settings, bool automated);
    View& add_view(std::unique_ptr<View> view);
    void attach_view_signals(View& view);
    void forget_view(const std::string& label);
    // scheme_glue.cpp
    void register_schemes(WebKitWebContext* context);
    static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_extra_request(WebKitURISchemeRequest* request, gpointer self);
    // shell_ipc.cpp
    static void on_ipc_request(WebKitURISchemeRequest* request, gpointer self);
    void handle_ipc(WebKitURISchemeRequest* request);
    void handle_message(WebKitWebView* widget, JSCValue* message);
    void answer_pending(std::uint64_t id, core::Answer answer);
    void keep_unanswered(WebKitURISchemeRequest* request);

    View* find_view(WebKitWebView* widget);
    View* find_view(std::string_view label);
    const View* find_view(std::string_view label) const;
    // The view of that label, or "webview not found".
    core::Result<View*> require_view(std::string_view label);
    Window* find_window(std::string_view label);
    const Window* find_window(std::string_view label) const;

    core::AppContext& m_app;
    ShellSetup m_setup;
    GtkMainLoop m_loop;
    GMainLoop* m_main_loop = nullptr;
    int m_exit_code = 0;
    WebKitWebContext* m_context = nullptr;
    PluginList m_plugins;
    std::string m_invoke_key;
    std::unique_ptr<IpcRouter> m_router;
    std::unique_ptr<CaretRest> m_caret_rest;
    EventHub m_events;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> m_windows;
    std::map<std::string, std::unique_ptr<View>, std::less<>> m_views;
    std::map<std::uint64_t, std::unique_ptr<Pending>> m_pending;
    std::uint64_t m_next_pending = 1;
    std::function<void(const WebviewNavigation&)> m_navigation_observer;
    std::function<void(std::string_view, std::string_view)> m_new_window_observer;
    std::unique_ptr<EventEmitter> m_emitter;
    std::deque<WebKitURISchemeRequest*> m_dropped; // kept open so that the page learns nothing
    std::shared_ptr<bool> m_alive;
};

// The plug-ins that need GTK.
std::unique_ptr<Plugin> make_window_plugin(ShellApp& shell);
std::unique_ptr<Plugin> make_webview_plugin(ShellApp& shell);
std::unique_ptr<Plugin> make_dialog_plugin(ShellApp& shell);
std::unique_ptr<Plugin> make_global_shortcut_plugin(ShellApp& shell);

} // namespace zorva::shell::gtk
