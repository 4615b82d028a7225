#include "shell/ipc_router.h"

#include <cstdio>
#include <memory>

#include "shell/invoke_key.h"

namespace zorva::shell {

IpcRouter::IpcRouter(std::string invoke_key, AccessCheck access, InvokeHandler invoke,
    const PluginList& plugins, MainLoop& loop)
    : m_invoke_key(std::move(invoke_key))
    , m_access(std::move(access))
    , m_invoke(std::move(invoke))
    , m_plugins(plugins)
    , m_loop(loop)
{
}

RouteOutcome IpcRouter::route(IpcRequest request, const Caller& caller, AnswerCallback answer)
{
    if (!invoke_keys_match(m_invoke_key, request.invoke_key)) {
        std::fprintf(stderr, "zorva: dropped the IPC request \"%s\" from %s: the invoke key does not match\n",
            request.command.c_str(), caller.page_url.c_str());
        return RouteOutcome::Dropped;
    }
    if (auto refusal = m_access ? m_access(request.command, caller) : std::nullopt) {
        answer(IpcAnswer::error(*refusal));
        return RouteOutcome::Accepted;
    }

    std::string plugin_name;
    std::string call_name;
    if (split_plugin_command(request.command, plugin_name, call_name)) {
        Plugin* plugin = m_plugins.find(plugin_name);
        PluginCall call { request.command, std::move(call_name), std::move(request.arguments),
            request.bytes_payload, std::move(request.bytes), caller };
        if (!plugin || !plugin->handle(std::move(call), answer))
            answer(IpcAnswer::error(core::command_not_found_text(request.command)));
        return RouteOutcome::Accepted;
    }

    // The dispatcher answers on the main loop: synchronous commands before invoke returns, the
    // others through the application's poster.
    auto slot = std::make_shared<AnswerCallback>(std::move(answer));
    core::Responder responder = [slot](core::CommandAnswer command_answer) mutable {
        (*slot)(IpcAnswer::of(std::move(command_answer)));
    };
    std::string command = request.command;
    core::CommandRequest command_request { std::move(request.command), std::move(request.arguments),
        request.bytes_payload, caller.window_label, caller.webview_label, caller.page_url };
    bool handled = m_invoke && m_invoke(std::move(command_request), std::move(responder));
    if (!handled && *slot)
        (*slot)(IpcAnswer::error(core::command_not_found_text(command)));
    return RouteOutcome::Accepted;
}

} // namespace zorva::shell
