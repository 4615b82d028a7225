#include "shell/plugins.h"

#include <memory>

namespace zorva::shell {

namespace {
class HttpPlugin final : public Plugin {
public:
    HttpPlugin(PluginHost& host, const config::PermissionTable& table, std::filesystem::path cookie_jar)
        : m_host(host)
        , m_table(table)
        , m_client(std::make_shared<HttpClient>(std::move(cookie_jar)))
    {
    }
    std::string_view name() const override { return "http"; }

    bool handle(PluginCall call, AnswerCallback& answer) override
    {
        if (call.call == "fetch") {
            answer(fetch(call));
            return true;
        }
        if (call.call != "fetch_send" && call.call != "fetch_read_body" && call.call != "fetch_cancel"
            && call.call != "fetch_cancel_body")
            return false;
        auto rid = call.arguments.is_object() ? call.arguments.find("rid") : call.arguments.end();
        if (!call.arguments.is_object() || rid == call.arguments.end() || !rid->is_number_unsigned()) {
            answer(core::Answer::failure(
                fmt::format("invalid args `rid` for command `{}`: command {} missing required key rid",
                    call.call, call.call)));
            return true;
        }
        std::uint64_t id = rid->get<std::uint64_t>();
        if (call.call == "fetch_cancel" || call.call == "fetch_cancel_body") {
            call.call == "fetch_cancel" ? m_client->cancel(id) : m_client->cancel_body(id);
            answer(core::Answer::success("null"));
            return true;
        }
        // The answer comes from the request's thread and is finished on the main loop.
        auto slot = std::make_shared<AnswerCallback>(std::move(answer));
        MainLoop& loop = m_host.loop();
        if (call.call == "fetch_send") {
            m_client->send(id, [slot, &loop, id](core::Result<FetchResponse> response) {
                core::Answer reply = response.ok()
                    ? core::Answer::success(core::write_json(response_json(response.value(), id)))
                    : core::Answer::failure(response.error().text);
                loop.post([slot, reply = std::move(reply)]() mutable { (*slot)(std::move(reply)); });
            });
        } else {
            m_client->read_body(id, [slot, &loop](core::Result<std::string> body) {
                core::Answer reply
                    = body.ok() ? core::Answer::bytes(body.take_value()) : core::Answer::failure(body.error().text);
                loop.post([slot, reply = std::move(reply)]() mutable { (*slot)(std::move(reply)); });
            });
        }
        return true;
    }

private:
    core::Answer fetch(const PluginCall& call)
    {
        auto config_value
            = call.arguments.is_object() ? call.arguments.find("clientConfig") : call.arguments.end();
        if (!call.arguments.is_object() || config_value == call.arguments.end())
            return core::Answer::failure("invalid args `clientConfig` for command `fetch`: command fetch missing "
                                    "required key clientConfig");
        auto config = read_client_config(*config_value);
        if (!config.ok())
            return core::Answer::failure(
                fmt::format("invalid args `clientConfig` for command `fetch`: {}", config.error().text));
        auto grant = config::check_access(
            m_table, call.command, call.caller.window_label, call.caller.webview_label, call.caller.page_url);
        if (!grant.ok())
            return core::Answer::failure(grant.error().text);
        // No grant scope means nothing may be fetched.
        config::CommandScope scope = grant.value().scope ? *grant.value().scope : config::CommandScope {};
        if (auto allowed = config::check_http_scope(scope, config.value().url); !allowed.ok())
            return core::Answer::failure(allowed.error().text);
        config.value().allow_url
            = [scope](std::string_view url) { return config::check_http_scope(scope, url); };
        return core::Answer::success(std::to_string(m_client->fetch(config.take_value())));
    }

    PluginHost& m_host;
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
