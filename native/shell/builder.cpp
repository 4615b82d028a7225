/*
 * Keeps the plug-ins in order under unique names and runs the stored state providers against the
 * application context.
 */
#include "shell/builder.h"

#include <algorithm>

namespace zorva::shell {

ShellBuilder& ShellBuilder::plugin(std::string name, PluginFactory factory)
{
    // Compares with name, so it must run before name is moved into the new entry.
    std::erase_if(m_plugins, [&](const auto& entry) { return entry.first == name; });
    m_plugins.emplace_back(std::move(name), std::move(factory));
    return *this;
}

void ShellBuilder::provide_states(core::AppContext& app)
{
    for (auto& provide : m_states)
        provide(app);
}

std::vector<std::string> ShellBuilder::plugin_names() const
{
    std::vector<std::string> names;
    for (const auto& [name, factory] : m_plugins)
        names.push_back(name);
    return names;
}

} // namespace zorva::shell
