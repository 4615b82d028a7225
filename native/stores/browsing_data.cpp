/*
 * Registers the commands for downloads, site settings, app icons and browser data. Apart from the
 * statistics, which read the history store, the handlers keep no state: getters answer empty
 * lists, setters and deletions succeed without effect, and clearing reports 0. An identifier
 * handed out by one command is therefore unknown to the others, and a value that was set does not
 * come back from its getter.
 */
#include "stores/browsing_data.h"

#include "core/uuid.h"
#include "stores/history_store.h"

namespace zorva::stores {

namespace {
using core::AppContext;
using core::Result;

// Downloads, site settings and icons are kept nowhere: the commands accept well-formed
// arguments and answer as an empty store would.
Result<DownloadsStore> downloads_get()
{
    return DownloadsStore {};
}
Result<void> downloads_set(DownloadsStore)
{
    return core::success();
}
Result<std::int64_t> downloads_clear_by_timerange(std::string)
{
    return 0;
}
// Starts no transfer: the answer is a fresh identifier that is recorded nowhere.
Result<std::string> download_start(std::string, std::string, std::optional<std::string>)
{
    return core::new_uuid_v4();
}
// Shared by cancel, delete and open; it succeeds for any identifier, including one that
// download_start did not give out.
Result<void> download_by_id(std::string)
{
    return core::success();
}

Result<std::vector<SiteSettingRow>> site_settings_get()
{
    return std::vector<SiteSettingRow> {};
}
// Answers a new identifier on every call, whatever the payload holds, so setting the same site
// twice gives two different ones.
Result<std::string> site_settings_set(SiteSettingSetPayload)
{
    return core::new_uuid_v4();
}
Result<void> site_settings_clear()
{
    return core::success();
}

Result<std::vector<AppIconRow>> app_icons_get()
{
    return std::vector<AppIconRow> {};
}
Result<void> app_icon_set(std::string, std::string)
{
    return core::success();
}
Result<void> app_icon_delete(std::string)
{
    return core::success();
}

// A history that cannot be read counts as empty: the statistics never fail.
Result<BrowserDataStats> browser_data_get_stats(AppContext& app)
{
    BrowserDataStats stats;
    // On a read error the count keeps the default from BrowserDataStats, and the error itself is
    // dropped.
    if (auto history = read_history_store(app); history.ok())
        stats.history_count = history.value().entries.size();
    return stats;
}

// Touches no store, the history included, so the count answered is 0 for every category and time
// range.
Result<std::int64_t> browser_data_delete(std::string, std::optional<std::string>)
{
    return 0;
}
}

void register_browsing_data_commands(core::CommandRegistry& registry)
{
    using core::arg;
    // The arg entries name the handler's parameters in their order, so both must change together.
    // An AppContext parameter gets no entry, as browser_data_get_stats shows.
    registry.add("downloads_get", downloads_get);
    registry.add("downloads_set", downloads_set, arg<DownloadsStore>("store"));
    registry.add(
        "downloads_clear_by_timerange_cmd", downloads_clear_by_timerange, arg<std::string>("timeRange"));
    registry.add("download_start", download_start, arg<std::string>("url"), arg<std::string>("filename"),
        arg<std::optional<std::string>>("localPath"));
    registry.add("download_cancel", download_by_id, arg<std::string>("id"));
    registry.add("download_delete", download_by_id, arg<std::string>("id"));
    registry.add("download_open", download_by_id, arg<std::string>("id"));
    registry.add("browser_data_get_stats", browser_data_get_stats);
    registry.add("browser_data_delete", browser_data_delete, arg<std::string>("category"),
        arg<std::optional<std::string>>("timeRange"));
    registry.add("site_settings_get", site_settings_get);
    registry.add("site_settings_set", site_settings_set, arg<SiteSettingSetPayload>("payload"));
    registry.add("site_settings_clear", site_settings_clear);
    registry.add("zorva_app_icons_get", app_icons_get);
    registry.add(
        "zorva_app_icon_set", app_icon_set, arg<std::string>("appKey"), arg<std::string>("iconDataBase64"));
    registry.add("zorva_app_icon_delete", app_icon_delete, arg<std::string>("appKey"));
}

} // namespace zorva::stores
