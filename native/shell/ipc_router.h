#pragma once

// The road of one request after it has been read and its invoke key admitted: the capability
// check, then a plug-in for "plugin:" names and the dispatcher for every other name.

#include <functional>
#include <string>
#include <string_view>

#include "config/permissions.h"
#include "core/registry.h"
#include "shell/ipc_protocol.h"
#include "shell/plugin.h"

namespace zorva::shell {

// The application's dispatcher: false when it does not know the name (the responder is then
// dropped unused).
using InvokeHandler = std::function<bool(core::CommandRequest request, core::Responder responder)>;

class IpcRouter {
public:
    // The capability table and the plug-in list outlive the router. Main loop only.
    IpcRouter(const config::PermissionTable& permissions, InvokeHandler invoke, const PluginList& plugins);

    // The answer comes through the callback, now or later, on the main loop: "Command {cmd} not
    // allowed by ACL" for a name, window, web view or page the table does not admit.
    void route(IpcRequest request, const Caller& caller, AnswerCallback answer);

private:
    const config::PermissionTable& m_permissions;
    InvokeHandler m_invoke;
    const PluginList& m_plugins;
};

} // namespace zorva::shell
