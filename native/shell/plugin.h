#pragma once

// A plug-in of the shell: a named set of calls that the page reaches as "plugin:<name>|<call>".

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.h"
#include "core/json_value.h"
#include "core/registry.h"
#include "core/result.h"
#include "core/task.h"
#include "shell/ipc_protocol.h"
#include "shell/main_loop.h"

namespace zorva::shell {

// Who sent a request. The page address is the web view's own current address, never a header.
struct Caller {
    std::string window_label;
    std::string webview_label;
    std::string page_url;
};

// Takes exactly one answer, on the main loop.
using AnswerCallback = core::UniqueFunction<void(core::Answer)>;

struct PluginCall {
    std::string command; // the whole name as sent, "plugin:window|minimize"
    std::string call; // "minimize"
    core::JsonValue arguments = core::JsonValue::object();
    bool bytes_payload = false;
    std::string bytes;
    Caller caller;
};

// A plug-in declares its calls the way a family declares commands: a registry keyed by call name
// ("minimize"), whose bodies get the caller in their CommandContext and typed arguments read by the
// same reader, with the same "invalid args" texts.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Runs the call through the plug-in's registry. False when the plug-in has no such call (the
    // answer callback is left unused and the caller answers "Command {cmd} not found"). Main loop
    // only.
    virtual bool handle(PluginCall call, AnswerCallback& answer);
    // The page in that web view is gone (a reload, another address, the view closed): what it
    // registered, and the callbacks it named, go with it. Main loop only.
    virtual void page_left(std::string_view /*webview_label*/) { }

    const core::CommandRegistry& calls() const { return m_calls; }

protected:
    Plugin() = default;
    // The application handle the calls' bodies receive; it outlives the plug-in.
    explicit Plugin(core::AppContext& app)
        : m_app(&app)
    {
    }
    core::CommandRegistry m_calls;

private:
    core::AppContext* m_app = nullptr;
};

// The builder's ordered plug-in list: adding a plug-in whose name is already there removes the
// earlier one and appends the new one at the end.
class PluginList {
public:
    void add(std::unique_ptr<Plugin> plugin);
    Plugin* find(std::string_view name) const;
    std::vector<std::string> names() const;
    // Tells every plug-in that the page in that web view is gone.
    void page_left(std::string_view webview_label) const;

private:
    std::vector<std::unique_ptr<Plugin>> m_plugins;
};

// What a plug-in may use of the shell that hosts it. Main loop only.
class PluginHost {
public:
    virtual ~PluginHost() = default;
    virtual core::AppContext& app() = 0;
    // Calls the page's callback in that web view with the payload; dropped when the view is gone.
    virtual void call_page_callback(
        std::string_view webview_label, std::uint64_t callback, const core::JsonValue& payload)
        = 0;
};

// Creates a plug-in when the application is built (its set-up).
using PluginFactory = std::function<core::Result<std::unique_ptr<Plugin>>(PluginHost& host)>;

// Splits "plugin:<plugin>|<call>"; false for other names.
bool split_plugin_command(std::string_view command, std::string& plugin, std::string& call);

} // namespace zorva::shell
