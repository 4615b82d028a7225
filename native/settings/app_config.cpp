#include "settings/app_config.h"

#include "core/temporaries.h"
#include "core/store_file.h"

namespace zorva::settings {

core::Result<std::filesystem::path> app_config_path(const core::AppContext& app)
{
    if (!app.paths().app_data)
        return core::fail_text("unknown path");
    // The file is opened here: what a write cut short by a crash left beside it goes now.
    core::remove_stale_temporaries(*app.paths().app_data);
    return *app.paths().app_data / "app_config.json";
}

core::Result<AppConfig> load_app_config(const core::AppContext& app)
{
    auto path = TRY(app_config_path(app));
    // Only a file that is not there is a first start; a blank one is as wrong as any other text.
    return core::read_store_or_default<AppConfig>(path, core::BlankStore::Invalid);
}

core::Result<void> save_app_config(const core::AppContext& app, const AppConfig& config)
{
    auto path = TRY(app_config_path(app));
    return core::write_store_file(path, config, core::StoreFolder::Create);
}

} // namespace zorva::settings
