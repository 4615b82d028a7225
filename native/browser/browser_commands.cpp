/*
 * Binds the command names that the page calls to handlers for the embedded browser pages and their
 * cookies. The handlers in the unnamed namespace adapt registry arguments to the functions of
 * embedded_pages, with the environment looked up anew for each call that needs it. Where an answer
 * depends on the web engine, the handler moves its Reply into a completion callback and returns,
 * so the command can be answered later from the main loop. The other handlers return their result
 * directly.
 */
#include "browser/browser_commands.h"

#include "browser/embedded_pages.h"
#include "core/uuid.h"

namespace zorva::browser {

namespace {
core::Result<void> register_new_window_handler(core::AppContext& app, std::string label)
{
    return register_navigation_hooks(app, label);
}

void snapshot(core::AppContext& app, core::Reply<EmbeddedWebviewSnapshot> reply, std::string label)
{
    // The callback can run after this handler has returned, so it has to own the reply. It is
    // mutable because calling the reply and moving the snapshot out both change captured or passed
    // state.
    webview_snapshot(environment_of(app), label,
        [reply = std::move(reply)](EmbeddedWebviewSnapshot taken) mutable { reply(std::move(taken)); });
}

void snapshot_url(core::AppContext& app, core::Reply<std::optional<std::string>> reply, std::string label)
{
    // Takes the same full snapshot, title included, and passes on only the address. A missing view
    // therefore answers nullopt rather than an error.
    webview_snapshot(environment_of(app), label,
        [reply = std::move(reply)](EmbeddedWebviewSnapshot taken) mutable { reply(std::move(taken.url)); });
}

void snapshot_title(core::AppContext& app, core::Reply<std::optional<std::string>> reply, std::string label)
{
    webview_snapshot(environment_of(app), label,
        [reply = std::move(reply)](EmbeddedWebviewSnapshot taken) mutable { reply(std::move(taken.title)); });
}

core::Result<std::string> user_data_folder(
    core::AppContext& app, std::optional<std::string> workspace_path, std::string label)
{
    return webview_user_data_folder(app, workspace_path, label);
}

core::Result<void> set_split_user_agent(bool)
{
    return core::success();
}

core::Result<void> register_download_handler()
{
    return core::success();
}

void cookies_get(core::AppContext& app, core::Reply<CookiesGetResult> reply)
{
    get_cookies(environment_of(app),
        [reply = std::move(reply)](CookiesGetResult result) mutable { reply(std::move(result)); });
}

void cookies_delete_by_id(core::AppContext& app, core::Reply<void> reply, std::string id)
{
    delete_cookie_by_id(environment_of(app), id,
        [reply = std::move(reply)](core::Result<void> outcome) mutable { reply(std::move(outcome)); });
}

void cookies_clear(core::AppContext& app, core::Reply<void> reply)
{
    clear_cookies(environment_of(app),
        [reply = std::move(reply)](core::Result<void> outcome) mutable { reply(std::move(outcome)); });
}

// The payload is read (so that a malformed one is refused) and dropped.
core::Result<std::string> cookies_set(BrowserCookieSetPayload)
{
    return core::new_uuid_v4();
}

core::Result<void> cookies_clear_by_domain(std::string)
{
    return core::success();
}

core::Result<std::int64_t> cookies_clear_by_timerange(std::string)
{
    return std::int64_t { 0 };
}
}

// The strings are the contract with the page: renaming a command or an argument key breaks its
// callers. Keys are listed in the order of the handler's parameters after the application handle
// and the reply. Handlers that return their result use add; those that take a Reply use
// add_deferred with the reply's type.
void register_browser_commands(core::CommandRegistry& registry)
{
    registry.add("browser_embed_register_new_window_handler", register_new_window_handler,
        core::arg<std::string>("label"));
    // These wait for the web engine and answer later.
    registry.add_deferred<EmbeddedWebviewSnapshot>(
        "browser_embedded_webview_snapshot", snapshot, core::arg<std::string>("webviewLabel"));
    // The three snapshot commands take their label under "webviewLabel", while the hook and
    // data-folder commands take it under "label".
    registry.add_deferred<std::optional<std::string>>(
        "browser_embedded_webview_url", snapshot_url, core::arg<std::string>("webviewLabel"));
    registry.add_deferred<std::optional<std::string>>(
        "browser_embedded_webview_title", snapshot_title, core::arg<std::string>("webviewLabel"));
    registry.add("browser_embedded_webview_user_data_folder", user_data_folder,
        core::arg<std::optional<std::string>>("workspacePath"), core::arg<std::string>("label"));
    registry.add("browser_embedded_set_split_user_agent", set_split_user_agent, core::arg<bool>("enabled"));
    registry.add("browser_embed_register_download_handler", register_download_handler);
    registry.add_deferred<CookiesGetResult>("cookies_get", cookies_get);
    registry.add_deferred<void>("cookies_delete_by_id", cookies_delete_by_id, core::arg<std::string>("id"));
    registry.add_deferred<void>("cookies_clear", cookies_clear);
    registry.add("cookies_set", cookies_set, core::arg<BrowserCookieSetPayload>("payload"));
    registry.add("cookies_clear_by_domain", cookies_clear_by_domain, core::arg<std::string>("domain"));
    registry.add(
        "cookies_clear_by_timerange_cmd", cookies_clear_by_timerange, core::arg<std::string>("timeRange"));
}

} // namespace zorva::browser
