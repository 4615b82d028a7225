#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/app_context.h"

namespace zorva::platform {

// The identifier the application's own folders are named by.
constexpr std::string_view kAppIdentifier = "com.veltrane.desktop";

// The Windows folder variables take precedence so that a user (or a test) can point the program
// anywhere; otherwise the XDG equivalents. An empty variable counts as unset, as on Windows, and an
// XDG variable that is not an absolute path is ignored, as the XDG rules say. nullopt when neither
// the variables nor a home folder are known.

// APPDATA, else $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> roaming_app_data_folder();
// LOCALAPPDATA, else $XDG_STATE_HOME, else ~/.local/state.
std::optional<std::filesystem::path> local_app_data_folder();
// USERPROFILE, else HOME (else the account's home folder).
std::optional<std::filesystem::path> user_profile_folder();

enum class UserDir {
    Documents,
    Desktop,
    Downloads,
    Pictures,
    Music,
    Videos,
};

// The folder from the XDG user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs, default
// ~/.config/user-dirs.dirs), else ~/Documents, ~/Desktop and so on. Not checked for existence.
std::optional<std::filesystem::path> user_dir(UserDir which);

// The two application-data folders joined with the identifier; resources is the folder of the
// running executable.
core::AppPaths default_app_paths();

} // namespace zorva::platform
