/*
 * Stores the page's texts without looking inside them. Tab sets get a file name computed from the
 * workspace path, while the bookmarks and dashboard texts have fixed names. Both kinds end in
 * get_text or set_text, which resolve the config folder and touch the file.
 */
#include "stores/text_stores.h"

#include <algorithm>
#include <optional>

#include "core/sha256.h"
#include "core/unicode.h"
#include "stores/store_file.h"

namespace zorva::stores {

namespace {
using core::AppContext;
using core::Result;

Result<std::optional<std::string>> get_text(AppContext& app, std::string_view file_name)
{
    return read_text_store(TRY(config_store_file(app, file_name)));
}

Result<void> set_text(AppContext& app, std::string_view file_name, std::string_view text)
{
    return write_text_store(TRY(config_store_file(app, file_name)), text);
}

Result<std::optional<std::string>> config_tabs_get(AppContext& app, std::string vault_file_path)
{
    return get_text(app, tabs_file_name(vault_file_path));
}

Result<void> config_tabs_set(AppContext& app, std::string vault_file_path, std::string json)
{
    return set_text(app, tabs_file_name(vault_file_path), json);
}

// The file name is a template argument, so each instantiation is a separate command function tied
// to one file, and the caller cannot choose another.
template <const std::string_view& FileName> Result<std::optional<std::string>> get_named(AppContext& app)
{
    return get_text(app, FileName);
}

template <const std::string_view& FileName> Result<void> set_named(AppContext& app, std::string json)
{
    return set_text(app, FileName, json);
}

// These must stay objects at namespace scope: the templates take them by reference, which needs
// static storage.
constexpr std::string_view kSidebarBookmarks = "sidebar_bookmarks.json";
constexpr std::string_view kDashboardApps = "dashboard_my_apps.json";
constexpr std::string_view kBrowserBookmarks = "browser_bookmarks.json";
}

// Spaces around the path and the kind of slash do not matter: " C:\work\a " and "C:/work/a" both
// hash as "C:/work/a". Letter case does matter. Changing this normalisation would give existing
// tab files new names, and they would no longer be found.
std::string tabs_file_hash(std::string_view vault_file_path)
{
    std::string normalised(core::trim_white_space(vault_file_path));
    std::replace(normalised.begin(), normalised.end(), '\\', '/');
    return core::sha256_hex(normalised);
}

// Hashing turns a path of any length, separators included, into a plain name of 74 characters: 5
// for the prefix, 64 digits and 5 for the suffix.
std::string tabs_file_name(std::string_view vault_file_path)
{
    return "tabs_" + tabs_file_hash(vault_file_path) + ".json";
}

void register_text_store_commands(core::CommandRegistry& registry)
{
    using core::arg;
    registry.add("config_tabs_get", config_tabs_get, arg<std::string>("vaultFilePath"));
    registry.add(
        "config_tabs_set", config_tabs_set, arg<std::string>("vaultFilePath"), arg<std::string>("json"));
    registry.add("bookmarks_get_sidebar", get_named<kSidebarBookmarks>);
    registry.add("bookmarks_set_sidebar", set_named<kSidebarBookmarks>, arg<std::string>("json"));
    registry.add("dashboard_my_apps_get", get_named<kDashboardApps>);
    registry.add("dashboard_my_apps_set", set_named<kDashboardApps>, arg<std::string>("json"));
    registry.add("bookmarks_get_browser_store", get_named<kBrowserBookmarks>);
    registry.add("bookmarks_set_browser_store", set_named<kBrowserBookmarks>, arg<std::string>("json"));
}

} // namespace zorva::stores
