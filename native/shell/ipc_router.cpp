/*
 * Checks a request against the permission table, then hands it to the plug-in its name points at
 * or to the application's dispatcher. Refused and unknown commands are answered here with a
 * failure; otherwise the answer callback passes to whoever runs the command.
 */
#include "shell/ipc_router.h"

#include <memory>

namespace zorva::shell {

IpcRouter::IpcRouter(const config::PermissionTable& permissions, InvokeHandler invoke, const PluginList& plugins)
    : m_permissions(permissions)
    , m_invoke(std::move(invoke))
    , m_plugins(plugins)
{
}

void IpcRouter::route(IpcRequest request, const Caller& caller, AnswerCallback answer)
{
    auto grant = config::check_access(
        m_permissions, request.command, caller.window_label, caller.webview_label, caller.page_url);
    if (!grant.ok()) {
        answer(core::Answer::failure(grant.error().text));
        return;
    }

    std::string plugin_name;
    std::string call_name;
    if (split_plugin_command(request.command, plugin_name, call_name)) {
        Plugin* plugin = m_plugins.find(plugin_name);
        PluginCall call { request.command, std::move(call_name), std::move(request.arguments),
            request.bytes_payload, std::move(request.bytes), caller };
        // The callback goes in by reference: handle takes it only when it returns true, so after
        // false it can still carry the not-found answer.
        if (!plugin || !plugin->handle(std::move(call), answer))
            answer(core::Answer::failure(core::command_not_found_text(request.command)));
        return;
    }

    // The dispatcher answers on the main loop: synchronous commands before invoke returns, the
    // others through the application's poster.
    auto slot = std::make_shared<AnswerCallback>(std::move(answer));
    core::Responder responder = [slot](core::Answer command_answer) mutable { (*slot)(std::move(command_answer)); };
    // Copied because the next statement moves the name away and the not-found text still needs it.
    std::string command = request.command;
    core::CommandRequest command_request { std::move(request.command), std::move(request.arguments),
        request.bytes_payload, caller.window_label, caller.webview_label, caller.page_url };
    bool handled = m_invoke && m_invoke(std::move(command_request), std::move(responder));
    // An empty m_invoke counts as not handled. The shared slot keeps the callback reachable after
    // the responder was moved.
    if (!handled && *slot)
        (*slot)(core::Answer::failure(core::command_not_found_text(command)));
}

} // namespace zorva::shell
