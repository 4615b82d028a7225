#pragma once

// What start-up collects before the application is built: the managed states, the invoke handler
// and the ordered plug-ins.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/app_context.h"
#include "shell/ipc_router.h"
#include "shell/plugin.h"

namespace zorva::shell {

class ShellBuilder {
public:
    // At most one value per type; a second registration replaces the first.
    template <typename T> ShellBuilder& manage(std::shared_ptr<T> state)
    {
        m_states.push_back(
            [state = std::move(state)](core::AppContext& app) mutable { app.provide<T>(state); });
        return *this;
    }
    ShellBuilder& invoke_handler(InvokeHandler handler)
    {
        m_invoke = std::move(handler);
        return *this;
    }
    // A plug-in whose name is already listed replaces the earlier one, which leaves its place and
    // the new one goes to the end.
    ShellBuilder& plugin(std::string name, PluginFactory factory);

    // Taken by the application when it is built.
    void provide_states(core::AppContext& app);
    InvokeHandler take_invoke_handler() { return std::move(m_invoke); }
    std::vector<std::pair<std::string, PluginFactory>> take_plugins() { return std::move(m_plugins); }
    std::vector<std::string> plugin_names() const;

private:
    std::vector<std::function<void(core::AppContext&)>> m_states;
    InvokeHandler m_invoke;
    std::vector<std::pair<std::string, PluginFactory>> m_plugins;
};

} // namespace zorva::shell
