#pragma once

#include <filesystem>

#include "core/app_context.h"
#include "core/result.h"

namespace zorva::settings {

// The configured storage path, unchanged, or the roaming application-data folder (APPDATA, else
// $XDG_DATA_HOME, else ~/.local/share) joined with "ZORVA". Creates nothing. "APPDATA not set" when
// no such folder can be found, or APPDATA holds no valid UTF-8.
core::Result<std::filesystem::path> resolve_storage_path(const core::AppContext& app);

// The resolved root, created with its parents when nothing of that name exists.
core::Result<std::filesystem::path> storage_root(const core::AppContext& app);

// The root's "config" folder, created with its parents.
core::Result<std::filesystem::path> storage_config_folder(const core::AppContext& app);

} // namespace zorva::settings
