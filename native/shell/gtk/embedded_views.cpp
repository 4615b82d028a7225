/*
 * Connects the embedded-browser interface to the shell's WebKit views, which are looked up by
 * label on each call. Navigation hooks combine a script message handler, scripts run at document
 * start and a list of new-window callbacks kept on the widget. Page queries and cookie work are
 * asynchronous: the caller's callback moves to the heap, travels through WebKit as user data and
 * is taken back in the completion function. Deleting a cookie first lists the whole store, then
 * removes the matches one at a time.
 */
#include "shell/gtk/embedded_views.h"

#include <libsoup/soup.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/unicode.h"
#include "shell/gtk/shell_app.h"
#include "shell/gtk/shell_app_parts.h"

namespace zorva::shell::gtk {

namespace {
// The same name is spelled out in kPostMessageShim and in the signal name that
// install_navigation_hooks connects to; all three must change together, or messages no longer
// arrive.
constexpr const char* kMessageHandler = "zorvaEmbedNav";
constexpr const char* kHooksKey = "zorva-embedded-hooks";
// Page queries run here: the page's own scripts cannot replace the built-ins that they use.
constexpr const char* kQueryWorld = "zorva-embedded-query";

// WebKit has no chrome.webview: this gives the reporting script the postMessage it calls,
// forwarding the text to our message handler. It adds nothing the page could not already reach.
constexpr const char* kPostMessageShim
    = "(function(){try{var w=window.webkit,h=w&&w.messageHandlers&&w.messageHandlers.zorvaEmbedNav;"
      "if(!h)return;var c=window.chrome;if(!c||typeof c!=='object'){c={};window.chrome=c;}"
      "if(!c.webview||typeof c.webview!=='object')c.webview={};"
      "if(typeof c.webview.postMessage!=='function')c.webview.postMessage=function(m){h.postMessage(m);};"
      "}catch(e){}})();";

// Lets a lambda without captures, turned into a plain function pointer by a leading +, be passed
// where GObject wants a GCallback. The function's real signature must still fit the signal.
template <typename F> GCallback as_callback(F* function)
{
    return reinterpret_cast<GCallback>(function);
}

// Takes ownership of the error and frees it, so a caller must not touch it afterwards. The
// fallback is used when there is no error or it carries no message.
std::string error_text(GError* error, std::string_view fallback)
{
    std::string text = error && error->message ? core::lossy_utf8(error->message) : std::string(fallback);
    if (error)
        g_error_free(error);
    return text;
}

// What one view has been given by the registrations: kept on the widget, so it goes with it.
struct Hooks {
    // Set once the message handler and the shim are in place, so that a second registration on the
    // same view does not add them again.
    bool handler_registered = false;
    // One callback per registration, in the order they were installed.
    std::vector<std::function<void(std::string_view)>> new_window;
};

// Creates the record on first use. The view owns it through the destroy function, so the reference
// is good only as long as the view lives.
Hooks& hooks_of(WebKitWebView* view)
{
    auto* hooks = static_cast<Hooks*>(g_object_get_data(G_OBJECT(view), kHooksKey));
    if (!hooks) {
        hooks = new Hooks();
        g_object_set_data_full(
            G_OBJECT(view), kHooksKey, hooks, [](gpointer data) { delete static_cast<Hooks*>(data); });
    }
    return *hooks;
}

// Runs the script in the top frame only, before the page's own scripts, for each document loaded
// from now on. The document already shown is not affected, which is why install_navigation_hooks
// also evaluates its scripts directly. The manager keeps its own reference, so ours is dropped at
// once.
void add_document_start_script(WebKitUserContentManager* manager, const char* source)
{
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// Copies a cookie into plain values that outlive the SoupCookie. Missing strings become empty
// ones.
platform::EngineCookie engine_cookie(SoupCookie* cookie)
{
    platform::EngineCookie read;
    auto text = [](const char* value) { return value ? core::lossy_utf8(value) : std::string(); };
    read.name = text(soup_cookie_get_name(cookie));
    read.value = text(soup_cookie_get_value(cookie));
    read.domain = text(soup_cookie_get_domain(cookie));
    read.path = text(soup_cookie_get_path(cookie));
    // Only a cookie with an expiry date is marked as not a session cookie; without one the fields
    // keep their defaults. The fraction is kept: 1700000000 s and 500000 µs give 1700000000.5.
    if (GDateTime* expires = soup_cookie_get_expires(cookie)) {
        read.session = false;
        read.expires_seconds
            = static_cast<double>(g_date_time_to_unix(expires)) + g_date_time_get_microsecond(expires) / 1e6;
    }
    read.secure = soup_cookie_get_secure(cookie);
    read.http_only = soup_cookie_get_http_only(cookie);
    switch (soup_cookie_get_same_site_policy(cookie)) {
    case SOUP_SAME_SITE_POLICY_NONE:
        read.same_site = 0;
        break;
    case SOUP_SAME_SITE_POLICY_LAX:
        read.same_site = 1;
        break;
    case SOUP_SAME_SITE_POLICY_STRICT:
        read.same_site = 2;
        break;
    default:
        // A policy that is none of the three above is reported as -1, apart from the known values
        // 0 to 2.
        read.same_site = -1;
    }
    return read;
}

// Every cookie of a cookie manager, handed to `done` as SoupCookies (freed after it returns).
using AllCookiesDone = std::function<void(core::Result<GList*>)>;
// The list passed to `done` is only lent: a callback that needs a cookie after it returns must
// copy it, as delete_cookie does.
void list_all_cookies(WebKitCookieManager* manager, AllCookiesDone done)
{
    struct Call {
        AllCookiesDone done;
    };
    webkit_cookie_manager_get_all_cookies(
        manager, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes the Call back from WebKit, so it is freed on both the error and the success
            // path.
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            GList* cookies
                = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
            if (error) {
                call->done(core::Error { error_text(error, "the cookies could not be read") });
                return;
            }
            call->done(cookies);
            g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        },
        new Call { std::move(done) });
}

// Holds the shell by reference and registers itself as its new-window observer, so it must be
// destroyed before the shell.
class GtkEmbeddedViews final : public platform::EmbeddedViews {
public:
    explicit GtkEmbeddedViews(ShellApp& shell)
        : m_shell(shell)
    {
        // window.open() reaches `create`, a target=_blank click the new-window policy decision;
        // the shell answers both with no window and tells us the address.
        m_shell.set_new_window_observer([this](std::string_view label, std::string_view url) {
            WebKitWebView* view = m_shell.view(label);
            if (!view)
                return;
            // Reads the record directly instead of through hooks_of, so a view that had no hooks
            // installed does not get an empty record just because it asked for a window.
            auto* hooks = static_cast<Hooks*>(g_object_get_data(G_OBJECT(view), kHooksKey));
            if (!hooks)
                return;
            // A hook may register more hooks: walk a copy.
            auto handlers = hooks->new_window;
            for (const auto& handler : handlers)
                handler(url);
        });
    }
    // The observer captures this object, so it has to be taken off before the object goes.
    ~GtkEmbeddedViews() override { m_shell.set_new_window_observer(nullptr); }

    std::vector<std::string> labels() const override { return m_shell.labels(); }
    bool has_view(std::string_view label) const override { return m_shell.view(label) != nullptr; }

    // The order matters. The handler is registered first, because the shim gives up when it finds
    // no handler; the shim is added before the reporting script, so that
    // window.chrome.webview.postMessage exists when that script runs. Calling this again on the
    // same view adds another listener and another script beside the earlier ones.
    core::Result<void> install_navigation_hooks(std::string_view label, std::string_view script,
        std::function<void(std::string_view)> on_message,
        std::function<void(std::string_view)> on_new_window) override
    {
        WebKitWebView* view = m_shell.view(label);
        if (!view)
            return core::fail("webview not found");
        WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
        Hooks& hooks = hooks_of(view);
        if (!hooks.handler_registered) {
            // One handler and one shim per view; every registration adds its own listener below.
            webkit_user_content_manager_register_script_message_handler(manager, kMessageHandler);
            add_document_start_script(manager, kPostMessageShim);
            hooks.handler_registered = true;
        }
        using OnMessage = std::function<void(std::string_view)>;
        // The listener owns its copy of on_message, which is deleted along with the signal
        // connection. All registrations share one handler name, so each listener hears the
        // messages of every script on the view, not only those of its own.
        g_signal_connect_data(
            manager, "script-message-received::zorvaEmbedNav",
            as_callback(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                // Only strings are passed on; objects, numbers and other values are dropped
                // without a reply.
                JSCValue* value = webkit_javascript_result_get_js_value(result);
                if (!value || !jsc_value_is_string(value))
                    return;
                // Read as JSON: jsc_value_to_string would cut the text at a lone surrogate.
                char* json = jsc_value_to_json(value, 0);
                // Parsing undoes the quoting and escapes of the JSON form. When no JSON could be
                // made, the text "null" parses to something that is not a string, so the message
                // is dropped.
                auto parsed = core::parse_json(json ? json : "null");
                g_free(json);
                if (parsed.ok() && parsed.value().is_string())
                    (*static_cast<OnMessage*>(data))(parsed.value().get_ref<const std::string&>());
            }),
            new OnMessage(std::move(on_message)),
            [](gpointer data, GClosure*) { delete static_cast<OnMessage*>(data); }, GConnectFlags(0));
        hooks.new_window.push_back(std::move(on_new_window));
        // A string_view need not end in a zero byte, but the user script API takes a C string, so
        // the text is copied first.
        std::string source(script);
        add_document_start_script(manager, source.c_str());
        // The document already shown reports at once.
        webkit_web_view_evaluate_javascript(
            view, kPostMessageShim, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        // No world name is given, so this runs in the page's own world, as the shim does; in
        // kQueryWorld it would not see the window.chrome that the shim set up.
        webkit_web_view_evaluate_javascript(view, source.c_str(), static_cast<gssize>(source.size()), nullptr,
            nullptr, nullptr, nullptr, nullptr);
        return core::success();
    }

    // No value means that there is no such view, while an empty string means that the view has no
    // address yet.
    std::optional<std::string> current_url(std::string_view label) const override
    {
        WebKitWebView* view = m_shell.view(label);
        if (!view)
            return std::nullopt;
        const char* uri = webkit_web_view_get_uri(view);
        return core::lossy_utf8(uri ? uri : "");
    }

    // Tells a missing view from a missing title in the same way as current_url.
    std::optional<std::string> current_title(std::string_view label) const override
    {
        WebKitWebView* view = m_shell.view(label);
        if (!view)
            return std::nullopt;
        const char* title = webkit_web_view_get_title(view);
        return core::lossy_utf8(title ? title : "");
    }

    // Runs the expression in kQueryWorld. A missing view is answered before this returns;
    // otherwise `done` runs later from the main loop, so callers must cope with both.
    void evaluate(std::string_view label, std::string_view expression, platform::ScriptDone done) override
    {
        WebKitWebView* view = m_shell.view(label);
        if (!view) {
            done(core::fail("webview not found"));
            return;
        }
        std::string source(expression);
        webkit_web_view_evaluate_javascript(
            view, source.c_str(), static_cast<gssize>(source.size()), kQueryWorld, nullptr, nullptr,
            [](GObject* object, GAsyncResult* result, gpointer data) {
                // Takes back the heap copy made for this call, which is then freed after `done`
                // has run.
                std::unique_ptr<platform::ScriptDone> done(static_cast<platform::ScriptDone*>(data));
                GError* error = nullptr;
                JSCValue* value
                    = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
                (*done)(script_result(value, error));
            },
            new platform::ScriptDone(std::move(done)));
    }

    void read_cookies(std::string_view label, platform::CookiesDone done) override
    {
        WebKitCookieManager* manager = cookie_manager(label);
        if (!manager)
            return; // dropping `done` tells the caller the view is gone
        // The cookies are turned into plain values inside the callback, because the list is freed
        // as soon as it returns.
        list_all_cookies(manager, [done = std::move(done)](core::Result<GList*> cookies) {
            if (!cookies.ok()) {
                done(cookies.take_error());
                return;
            }
            std::vector<platform::EngineCookie> read;
            for (GList* item = cookies.value(); item; item = item->next)
                read.push_back(engine_cookie(static_cast<SoupCookie*>(item->data)));
            done(std::move(read));
        });
    }

    // Name, domain and path must all be equal as text, so a leading dot in the domain counts. When
    // nothing matches, the result is still success.
    void delete_cookie(std::string_view label, std::string name, std::string domain, std::string path,
        platform::StepDone done) override
    {
        WebKitCookieManager* manager = cookie_manager(label);
        if (!manager)
            return;
        // The manager is used again after the listing has finished, so a reference is held across
        // it. The error branch drops it; otherwise it passes to delete_each, whose Call drops it
        // at the end.
        g_object_ref(manager);
        // The engine deletes only exact cookies: list them and delete every one that matches.
        list_all_cookies(manager,
            [manager, name = std::move(name), domain = std::move(domain), path = std::move(path),
                done = std::move(done)](core::Result<GList*> cookies) {
                if (!cookies.ok()) {
                    g_object_unref(manager);
                    done(cookies.take_error());
                    return;
                }
                std::vector<SoupCookie*> matching;
                for (GList* item = cookies.value(); item; item = item->next) {
                    auto* cookie = static_cast<SoupCookie*>(item->data);
                    platform::EngineCookie read = engine_cookie(cookie);
                    // A cookie stored with an empty or blank path is compared as "/", so a request
                    // for "/" finds it.
                    std::string stored_path = core::trim_white_space(read.path).empty() ? "/" : read.path;
                    if (read.domain == domain && read.name == name && stored_path == path)
                        matching.push_back(soup_cookie_copy(cookie));
                }
                delete_each(manager, std::move(matching), done);
            });
    }

    // Clears the store of the web context, so other views that share this context lose their
    // cookies too. As in read_cookies, a missing view drops `done` without calling it.
    void clear_cookies(std::string_view label, platform::StepDone done) override
    {
        WebKitWebView* view = m_shell.view(label);
        if (!view)
            return;
        WebKitWebsiteDataManager* data
            = webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view));
        // The time span of 0 means cookies of any age.
        webkit_website_data_manager_clear(
            data, WEBKIT_WEBSITE_DATA_COOKIES, 0, nullptr,
            [](GObject* object, GAsyncResult* result, gpointer user) {
                std::unique_ptr<platform::StepDone> done(static_cast<platform::StepDone*>(user));
                GError* error = nullptr;
                if (webkit_website_data_manager_clear_finish(
                        WEBKIT_WEBSITE_DATA_MANAGER(object), result, &error))
                    (*done)(core::success());
                else
                    (*done)(core::Error { error_text(error, "the cookies could not be cleared") });
            },
            new platform::StepDone(std::move(done)));
    }

private:
    // Null when the view is gone. The manager belongs to the web context and comes without a
    // reference of its own.
    WebKitCookieManager* cookie_manager(std::string_view label) const
    {
        WebKitWebView* view = m_shell.view(label);
        return view ? webkit_web_context_get_cookie_manager(webkit_web_view_get_context(view)) : nullptr;
    }

    // Deletes the cookies one after another; `done` gets the first failure, or success.
    static void delete_each(
        WebKitCookieManager* manager, std::vector<SoupCookie*> cookies, platform::StepDone done)
    {
        // State of one run of deletions. It owns the copied cookies and the manager reference, and
        // is passed from one completion to the next by unique_ptr. It cannot be copied, since a
        // second copy would free both again.
        struct Call {
            Call(WebKitCookieManager* held, std::vector<SoupCookie*> copies, platform::StepDone then)
                : manager(held)
                , cookies(std::move(copies))
                , done(std::move(then))
            {
            }
            Call(const Call&) = delete;
            Call& operator=(const Call&) = delete;
            WebKitCookieManager* manager; // one reference, let go with the call
            std::vector<SoupCookie*> cookies;
            platform::StepDone done;
            // Text of the first deletion that failed; later failures do not replace it.
            std::optional<std::string> failure;
            ~Call()
            {
                // Frees the cookies still in the list; those already dealt with were freed and
                // popped by next_deletion.
                for (SoupCookie* cookie : cookies)
                    soup_cookie_free(cookie);
                g_object_unref(manager);
            }
        };
        auto call = std::make_unique<Call>(manager, std::move(cookies), std::move(done));
        next_deletion(std::move(call));
    }

    // Deletes the last cookie, and its completion calls this again until the list is empty. It is
    // a template because Call is local to delete_each and cannot be named here.
    template <typename CallPtr> static void next_deletion(CallPtr call)
    {
        if (call->cookies.empty()) {
            if (call->failure)
                call->done(core::Error { *call->failure });
            else
                call->done(core::success());
            return;
        }
        // Both are read out before the call below, since release() in its argument list may empty
        // the pointer before the other arguments are evaluated.
        SoupCookie* cookie = call->cookies.back();
        WebKitCookieManager* manager = call->manager;
        webkit_cookie_manager_delete_cookie(
            manager, cookie, nullptr,
            [](GObject* object, GAsyncResult* result, gpointer data) {
                CallPtr call(static_cast<typename CallPtr::element_type*>(data));
                GError* error = nullptr;
                // A failure does not stop the run. With A, B and C the order is C, B, A; if B and
                // A both fail, B's text is reported and A's error is only freed. error_text frees
                // the error it reads, so the branch below must not run for the same one.
                if (!webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(object), result, &error)
                    && !call->failure)
                    call->failure = error_text(error, "the cookie could not be deleted");
                else if (error)
                    g_error_free(error);
                // Freed and popped together, so that the destructor does not free it again and the
                // next round sees the next cookie.
                soup_cookie_free(call->cookies.back());
                call->cookies.pop_back();
                next_deletion(std::move(call));
            },
            call.release());
    }

    ShellApp& m_shell;
};
}

std::shared_ptr<platform::EmbeddedViews> make_embedded_views(ShellApp& shell)
{
    return std::make_shared<GtkEmbeddedViews>(shell);
}

} // namespace zorva::shell::gtk
