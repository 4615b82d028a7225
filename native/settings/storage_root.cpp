#include "settings/storage_root.h"

#include <cstdlib>
#include <system_error>

#include "core/files.h"
#include "core/unicode.h"
#include "platform/known_folders.h"
#include "settings/app_config.h"

namespace zorva::settings {

core::Result<std::filesystem::path> resolve_storage_path(const core::AppContext& app)
{
    auto config = TRY(load_app_config(app));
    if (config.storage_path)
        return std::filesystem::path(*config.storage_path);
    // An APPDATA that is set must be text; the XDG and home folders are paths and taken as they are.
    const char* app_data = std::getenv("APPDATA");
    if (app_data && *app_data && !core::is_valid_utf8(app_data))
        return core::fail_text("APPDATA not set");
    auto roaming = platform::roaming_app_data_folder();
    if (!roaming)
        return core::fail_text("APPDATA not set");
    return *roaming / "ZORVA";
}

core::Result<std::filesystem::path> storage_root(const core::AppContext& app)
{
    auto root = TRY(resolve_storage_path(app));
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::status(root, error)))
        return root;
    // An empty root stands for the current folder, which exists.
    if (root.empty())
        return root;
    TRY(core::create_directories(root));
    return root;
}

core::Result<std::filesystem::path> storage_config_folder(const core::AppContext& app)
{
    auto root = TRY(storage_root(app));
    auto config = root / "config";
    TRY(core::create_directories(config));
    return config;
}

} // namespace zorva::settings
