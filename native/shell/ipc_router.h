#pragma once

// The road of one request after it has been read: invoke key, capability check, then a plug-in for
// "plugin:" names and the dispatcher for every other name.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/registry.h"
#include "shell/ipc_protocol.h"
#include "shell/main_loop.h"
#include "shell/plugin.h"

namespace zorva::shell {

// The refusal text for a request the capability table does not admit, or nullopt when admitted.
using AccessCheck = std::function<std::optional<std::string>(std::string_view command, const Caller& caller)>;

// The application's dispatcher: false when it does not know the name (the responder is then
// dropped unused).
using InvokeHandler = std::function<bool(core::CommandRequest request, core::Responder responder)>;

enum class RouteOutcome {
    Dropped, // bad invoke key: nothing is answered
    Accepted, // the answer comes through the callback, now or later, on the main loop
};

class IpcRouter {
public:
    // The plug-in list and the loop outlive the router. Main loop only.
    IpcRouter(std::string invoke_key, AccessCheck access, InvokeHandler invoke, const PluginList& plugins,
        MainLoop& loop);

    RouteOutcome route(IpcRequest request, const Caller& caller, AnswerCallback answer);

    const std::string& invoke_key() const { return m_invoke_key; }

private:
    std::string m_invoke_key;
    AccessCheck m_access;
    InvokeHandler m_invoke;
    const PluginList& m_plugins;
    MainLoop& m_loop;
};

} // namespace zorva::shell
