/*
 * Offers the HTTP client to the page as a set of commands that share one client. The fetch command
 * checks the request against the caller's permissions and answers a resource id, which the other
 * commands take as `rid`. fetch_send then starts the transfer and fetch_read_body collects the
 * body; both answer later, through a reply carried into the client's completion callback. The
 * cancel commands answer at once, whether or not the transfer has ended. Access is decided in
 * fetch, and the granted scope travels with the request to judge its redirects.
 */
#include "shell/plugins.h"

#include <memory>

namespace zorva::shell {

namespace {
using core::arg;

// A reply that a copyable callback can carry to the request's thread.
template<typename T>
auto shared_reply(core::Reply<T> reply)
{
    // std::function accepts only copyable callables, so the reply moves to shared storage and each
    // copy of a callback points at the same one.
    return std::make_shared<core::Reply<T>>(std::move(reply));
}

class HttpPlugin final : public Plugin {
public:
    // `table` is kept by reference and must outlive the plugin.
    HttpPlugin(PluginHost& host, const config::PermissionTable& table, std::filesystem::path cookie_jar)
        : Plugin(host.app())
        , m_table(table)
        , m_client(std::make_shared<HttpClient>(std::move(cookie_jar)))
    {
        m_calls.add("fetch",
            [this](core::CommandContext& context, core::JsonValue config) { return fetch(context, config); },
            arg<core::JsonValue>("clientConfig"));
        // The transfer runs on the request's own thread; its answer is posted back to the main loop.
        m_calls.add_deferred<core::JsonValue>(
            "fetch_send",
            [client = m_client](core::Reply<core::JsonValue> reply, std::uint64_t rid) {
                // `rid` is captured as well because response_json writes it into the answer.
                client->send(rid, [reply = shared_reply(std::move(reply)), rid](core::Result<FetchResponse> response) {
                    if (response.ok())
                        (*reply)(response_json(response.value(), rid));
                    else
                        (*reply)(response.take_error());
                });
            },
            arg<std::uint64_t>("rid"));
        m_calls.add_deferred<core::Bytes>(
            "fetch_read_body",
            [client = m_client](core::Reply<core::Bytes> reply, std::uint64_t rid) {
                client->read_body(rid, [reply = shared_reply(std::move(reply))](core::Result<std::string> body) {
                    if (body.ok())
                        (*reply)(core::Bytes { body.take_value() });
                    else
                        (*reply)(body.take_error());
                });
            },
            arg<std::uint64_t>("rid"));
        m_calls.add("fetch_cancel",
            [client = m_client](std::uint64_t rid) -> core::Result<void> {
                client->cancel(rid);
                return core::success();
            },
            arg<std::uint64_t>("rid"));
        m_calls.add("fetch_cancel_body",
            [client = m_client](std::uint64_t rid) -> core::Result<void> {
                client->cancel_body(rid);
                return core::success();
            },
            arg<std::uint64_t>("rid"));
    }
    std::string_view name() const override { return "http"; }

private:
    core::Result<std::uint64_t> fetch(const core::CommandContext& context, const core::JsonValue& value)
    {
        auto config = read_client_config(value);
        if (!config.ok())
            return core::Error { core::invalid_args_text("fetch", "clientConfig", config.error().text) };
        // TRY returns the error to the page at this point, so a refused caller never gets a
        // resource id.
        auto grant = TRY(config::check_access(
            m_table, "plugin:http|fetch", context.window_label, context.webview_label, context.page_url));
        // No grant scope means nothing may be fetched.
        config::CommandScope scope = grant.scope ? *grant.scope : config::CommandScope {};
        TRY(config::check_http_scope(scope, config.value().url));
        // The scope is captured by value: redirects are judged on the request's thread, after this
        // function's locals are gone.
        config.value().allow_url = [scope](std::string_view url) { return config::check_http_scope(scope, url); };
        // The config is moved out last, since the scope check above still reads its address.
        return m_client->fetch(config.take_value());
    }

    const config::PermissionTable& m_table;
    std::shared_ptr<HttpClient> m_client;
};
}

std::unique_ptr<Plugin> make_http_plugin(
    PluginHost& host, const config::PermissionTable& table, std::filesystem::path cookie_jar)
{
    return std::make_unique<HttpPlugin>(host, table, std::move(cookie_jar));
}

} // namespace zorva::shell
