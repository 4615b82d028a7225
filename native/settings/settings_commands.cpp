/*
 * Registers the commands that read and change the user's configuration and report on the storage
 * root. The getters and setters load the configuration afresh on each call, so no copy is held
 * here; the storage commands go through resolve_storage_path, which creates nothing.
 */
#include "settings/settings_commands.h"

#include <system_error>

#include "core/unicode.h"
#include "settings/app_config.h"
#include "settings/storage_root.h"

namespace zorva::settings {

namespace {
    using core::AppContext;
    using core::Result;

    Result<std::string> get_username(AppContext& app)
    {
        return TRY(load_app_config(app)).username.value_or("");
    }

    Result<std::string> get_user_profile(AppContext& app)
    {
        return TRY(load_app_config(app)).user_profile.value_or("");
    }

    // The whole file is written each time, so the current configuration is loaded first to keep
    // the other two fields. A failed load returns before anything is saved.
    template<auto Member>
    Result<void> set_field(AppContext& app, std::string value)
    {
        auto config = TRY(load_app_config(app));
        config.*Member = std::move(value);
        return save_app_config(app, config);
    }

    Result<void> import_from_legacy(AppContext&, std::string)
    {
        // Nothing to import on this platform: the argument is read and the call succeeds.
        return core::success();
    }

    Result<std::string> get_storage_path(AppContext& app)
    {
        return core::lossy_utf8(TRY(resolve_storage_path(app)).string());
    }

    bool metadata_readable(const std::filesystem::path& path)
    {
        // The error_code overload reports a failure instead of throwing. status follows links, so
        // a dangling one counts as absent.
        std::error_code error;
        auto status = std::filesystem::status(path, error);
        return !error && std::filesystem::exists(status);
    }

    Result<bool> storage_available(AppContext& app)
    {
        auto root = TRY(resolve_storage_path(app));
        if (metadata_readable(root))
            return true;
        // A root not created yet still counts when its parent is there: "/data/ZORVA" is available
        // if "/data" exists. A bare name such as "data" has no parent and "/" is its own, so there
        // is nothing further to try.
        auto parent = root.parent_path();
        if (root.empty() || parent.empty() || parent == root)
            return false;
        return metadata_readable(parent);
    }
}

void register_settings_commands(core::CommandRegistry& registry)
{
    using core::arg;
    registry.add("config_get_username", get_username);
    registry.add("config_set_username", set_field<&AppConfig::username>, arg<std::string>("username"));
    registry.add("config_get_user_profile", get_user_profile);
    registry.add("config_set_user_profile", set_field<&AppConfig::user_profile>, arg<std::string>("profile"));
    registry.add("config_set_storage_path", set_field<&AppConfig::storage_path>, arg<std::string>("path"));
    registry.add("config_import_from_legacy", import_from_legacy, arg<std::string>("legacyAppDataPath"));
    registry.add("config_get_storage_path", get_storage_path);
    registry.add("check_storage_available", storage_available);
}

} // namespace zorva::settings
