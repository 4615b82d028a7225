/*
 * Keeps plug-in factories in the order of adding; a repeated name drops its earlier entry first,
 * so adding a, b, a leaves b, a.
 */
#include "shell/shell_setup.h"

#include <algorithm>

namespace zorva::shell {

PluginFactories& PluginFactories::add(std::string name, PluginFactory factory)
{
    std::erase_if(m_entries, [&](const auto& entry) { return entry.first == name; });
    m_entries.emplace_back(std::move(name), std::move(factory));
    return *this;
}

std::vector<std::string> PluginFactories::names() const
{
    std::vector<std::string> names;
    for (const auto& [name, factory] : m_entries)
        names.push_back(name);
    return names;
}

} // namespace zorva::shell
