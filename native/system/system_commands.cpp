/*
 * Connects the system services to the program: it puts the shared terminal state into the
 * application context and binds each command name to its handler and named arguments. The terminal
 * handlers look that state up in the context when they run, so provide_system_state has to come
 * before the first terminal command, while registration itself does not touch it.
 */
#include "system/system_commands.h"

#include <memory>

#include "system/avatars.h"
#include "system/network_snapshot.h"
#include "system/system_figures.h"
#include "system/terminal_session.h"
#include "system/volume.h"
#include "system/window_control.h"
#include "system/workspace_api_keys.h"

namespace zorva::system {

void provide_system_state(core::AppContext& app)
{
    // A repeated call keeps the existing state. Replacing it could drop the last owner of a
    // running session, and the destructor kills that session's shell.
    if (!app.service<TerminalSessionState>())
        app.provide(std::make_shared<TerminalSessionState>(app));
}

void register_system_commands(core::CommandRegistry& registry)
{
    using core::arg;

    // Arguments are listed in the order of the handler's parameters, leaving out the context. The
    // path is optional: when it is missing, blank or no folder, the session starts in the user's
    // profile folder.
    registry.add("terminal_session_start", terminal_session_start, arg<std::optional<std::string>>("productPath"));
    registry.add("terminal_session_write", terminal_session_write, arg<std::string>("line"));
    // Interrupt and write answer an error when no session exists; kill succeeds without one.
    registry.add("terminal_session_interrupt", terminal_session_interrupt);
    registry.add("terminal_session_kill", terminal_session_kill);

    registry.add("window_set_fullscreen", window_set_fullscreen, arg<bool>("fullscreen"));
    registry.add("window_toggle_fullscreen", window_toggle_fullscreen);
    registry.add("window_is_fullscreen", window_is_fullscreen);

    registry.add("volume_get_state", volume_get_state);
    registry.add("volume_set_percent", volume_set_percent, arg<std::uint8_t>("percent"));
    registry.add("volume_set_mute", volume_set_mute, arg<bool>("muted"));
    registry.add("volume_toggle_mute", volume_toggle_mute);

    registry.add("system_get_stats", system_get_stats);
    registry.add("system_get_file_size", system_get_file_size, arg<std::string>("path"));
    registry.add("system_get_wifi_ssid", system_get_wifi_ssid);
    registry.add("system_get_storage_size", system_get_storage_size);
    // Registered as asynchronous because its web request can wait up to five seconds.
    registry.add_async("system_get_network_snapshot", system_get_network_snapshot);

    registry.add("avatar_save_user", avatar_save_user, arg<std::string>("sourcePath"));
    registry.add("avatar_get_user_path", avatar_get_user_path);
    // Both arguments are strings, so the compiler would not notice the two names being swapped.
    registry.add("avatar_save_model", avatar_save_model, arg<std::string>("provider"), arg<std::string>("sourcePath"));
    registry.add("avatar_get_model_path", avatar_get_model_path, arg<std::string>("provider"));
    registry.add("avatar_save_conversation", avatar_save_conversation, arg<std::string>("conversationId"),
        arg<std::string>("sourcePath"));
    registry.add("avatar_get_conversation_path", avatar_get_conversation_path, arg<std::string>("conversationId"));

    registry.add("workspace_get_api_key", workspace_get_api_key, arg<std::string>("workspacePath"),
        arg<std::string>("provider"));
    registry.add("workspace_save_api_key", workspace_save_api_key, arg<std::string>("workspacePath"),
        arg<std::string>("provider"), arg<std::string>("key"));
    registry.add("workspace_delete_api_key", workspace_delete_api_key, arg<std::string>("workspacePath"),
        arg<std::string>("provider"));
}

} // namespace zorva::system
