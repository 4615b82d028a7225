#include "settings/app_config.h"

#include <system_error>

#include "core/files.h"

namespace zorva::settings {

core::Result<std::filesystem::path> app_config_path(const core::AppContext& app)
{
    if (!app.paths().app_data)
        return core::fail_text("unknown path");
    return *app.paths().app_data / "app_config.json";
}

core::Result<AppConfig> load_app_config(const core::AppContext& app)
{
    auto path = TRY(app_config_path(app));
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::status(path, error)))
        return AppConfig {};
    auto text = TRY(core::read_file_text(path));
    return core::read_json_text<AppConfig>(text);
}

core::Result<void> save_app_config(const core::AppContext& app, const AppConfig& config)
{
    auto path = TRY(app_config_path(app));
    TRY(core::create_directories(path.parent_path()));
    return core::write_file_atomic(path, core::write_json_text(config, core::JsonStyle::Pretty));
}

} // namespace zorva::settings
