/*
 * Finds plug-ins by name and runs their calls. A command name is split into plug-in and call, the
 * list gives the plug-in, and its handle passes the call on to its registry with the caller's
 * labels and page address.
 */
#include "shell/plugin.h"

#include <algorithm>

namespace zorva::shell {

bool Plugin::handle(PluginCall call, AnswerCallback& answer)
{
    // Checked before anything is moved, so on false the answer callback is still the caller's to
    // use.
    if (!m_app || !m_calls.has(call.call))
        return false;
    core::CommandRequest request { std::move(call.call), std::move(call.arguments), call.bytes_payload,
        std::move(call.caller.window_label), std::move(call.caller.webview_label), std::move(call.caller.page_url) };
    m_calls.invoke(*m_app, std::move(request), std::move(answer));
    return true;
}

void PluginList::add(std::unique_ptr<Plugin> plugin)
{
    // Must run before the push_back, which leaves plugin empty. A pointer that find gave for the
    // replaced plug-in dangles from here on.
    std::erase_if(m_plugins, [&](const auto& existing) { return existing->name() == plugin->name(); });
    m_plugins.push_back(std::move(plugin));
}

Plugin* PluginList::find(std::string_view name) const
{
    for (const auto& plugin : m_plugins)
        if (plugin->name() == name)
            return plugin.get();
    return nullptr;
}

void PluginList::page_left(std::string_view webview_label) const
{
    for (const auto& plugin : m_plugins)
        plugin->page_left(webview_label);
}

std::vector<std::string> PluginList::names() const
{
    std::vector<std::string> names;
    for (const auto& plugin : m_plugins)
        names.emplace_back(plugin->name());
    return names;
}

bool split_plugin_command(std::string_view command, std::string& plugin, std::string& call)
{
    constexpr std::string_view prefix = "plugin:";
    if (command.substr(0, prefix.size()) != prefix)
        return false;
    std::string_view rest = command.substr(prefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos)
        return false;
    // The first bar splits: "plugin:a|b|c" gives "a" and "b|c". On false both outputs stay
    // untouched.
    plugin = std::string(rest.substr(0, bar));
    call = std::string(rest.substr(bar + 1));
    return true;
}

} // namespace zorva::shell
