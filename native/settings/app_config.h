#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/app_context.h"
#include "core/json.h"
#include "core/result.h"

namespace zorva::settings {

// The user's own configuration, kept in "app_config.json" in the application-data folder.
struct AppConfig {
    std::optional<std::string> storage_path;
    std::optional<std::string> username;
    std::optional<std::string> user_profile;

    static constexpr std::string_view json_name = "AppConfig";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("storage_path", &AppConfig::storage_path),
            core::field("username", &AppConfig::username),
            core::field("user_profile", &AppConfig::user_profile),
        };
    }
};

// "unknown path" when the platform gives no application-data folder. Stale temporary files in that
// folder are removed (core::remove_stale_temporaries).
core::Result<std::filesystem::path> app_config_path(const core::AppContext& app);

// No file (or one whose metadata cannot be read) gives the three fields absent; nothing is created.
core::Result<AppConfig> load_app_config(const core::AppContext& app);

// Writes the whole file, creating its folder. The write goes through a temporary file, so a crash
// never leaves a torn configuration.
core::Result<void> save_app_config(const core::AppContext& app, const AppConfig& config);

} // namespace zorva::settings
