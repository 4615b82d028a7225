// The scripts every page of the application gets at document start (the bridge with this run's
// key and the page's labels, drag regions, dialogs, the opener, tooltips), the bridge's message
// channel and the tooltips' one message.
#include "shell/gtk/page_scripts.h"

#include "core/json.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/shell_app.h"
#include "shell/gtk/shell_app_parts.h"

namespace zorva::shell::gtk {

namespace {
// Passed to WebKit through data(), which works because the literal ends in a null character.
constexpr std::string_view kAllowedPages = "app://localhost/*";
// Both handler names are repeated in the signal names below, after the double colon, and must
// change together with them.
constexpr const char* kMessageHandler = "zorvaIpc";
constexpr const char* kTooltipHandler = "zorvaTooltip";

// The search goes on after the inserted text, so a replacement that contains the pattern is not
// replaced again: a to aa turns aba into aabaa. The pattern must not be empty, or the search would
// not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    for (auto position = text.find(from); position != std::string::npos;
         position = text.find(from, position + to.size()))
        text.replace(position, from.size(), to);
    return text;
}

// Holds the label, not the view, so a message that comes after the view is gone finds nothing and
// is dropped.
struct ScriptMessageTarget {
    ShellApp* shell;
    std::string webview_label;
};
}

// Makes a fresh manager for one view, as the labels are written into its bridge; the caller gets
// the reference.
WebKitUserContentManager* ShellApp::page_scripts(std::string_view window_label, std::string_view webview_label)
{
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    const char* allow[] = { kAllowedPages.data(), nullptr };
    // The quoting turns each value into a complete string literal, so quotes or backslashes in a
    // label cannot break the script.
    std::string bridge = replace_all(scripts::bridge, "__ZORVA_INVOKE_KEY__", core::json_quote(m_invoke_key));
    bridge = replace_all(std::move(bridge), "__ZORVA_WINDOW_LABEL__", core::json_quote(window_label));
    bridge = replace_all(std::move(bridge), "__ZORVA_WEBVIEW_LABEL__", core::json_quote(webview_label));
    for (const std::string& source : { bridge, std::string(scripts::drag_regions), std::string(scripts::dialog),
             std::string(scripts::opener), std::string(scripts::tooltips) }) {
        // Only the top frame of an allowed page gets the scripts, and with them the key; embedded
        // frames do not.
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
    // Connected before the handler is registered, so that no message can arrive unheard.
    connect_owned(manager, "script-message-received::zorvaIpc",
        as_callback(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
            auto& target = *static_cast<ScriptMessageTarget*>(data);
            View* view = target.shell->find_view(target.webview_label);
            if (view)
                target.shell->handle_message(view->widget, webkit_javascript_result_get_js_value(result));
        }),
        ScriptMessageTarget { this, std::string(webview_label) });
    webkit_user_content_manager_register_script_message_handler(manager, kMessageHandler);
    // The element under the pointer left the page.
    connect_owned(manager, "script-message-received::zorvaTooltip",
        as_callback(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
            auto& target = *static_cast<ScriptMessageTarget*>(data);
            if (View* view = target.shell->find_view(target.webview_label))
                hide_tooltip(view->widget);
        }),
        ScriptMessageTarget { this, std::string(webview_label) });
    webkit_user_content_manager_register_script_message_handler(manager, kTooltipHandler);
    return manager;
}

} // namespace zorva::shell::gtk
