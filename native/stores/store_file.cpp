/*
 * Resolves store files and passes text reads and writes to the core file helpers. Both resolvers
 * clear stale temporary files before answering the path.
 */
#include "stores/store_file.h"

#include "settings/storage_root.h"

namespace zorva::stores {

core::Result<std::filesystem::path> config_store_file(const core::AppContext& app, std::string_view name)
{
    auto folder = TRY(settings::storage_config_folder(app));
    core::remove_stale_temporaries(folder);
    return folder / name;
}

core::Result<std::filesystem::path> browser_store_file(const core::AppContext& app, std::string_view name)
{
    auto folder = TRY(settings::storage_root(app)) / "browser";
    // storage_root answers only the root, so the subfolder is created here; an existing one is no
    // error, as this runs on each access.
    TRY(core::create_directories(folder));
    core::remove_stale_temporaries(folder);
    return folder / name;
}

core::Result<std::optional<std::string>> read_text_store(const std::filesystem::path& file)
{
    return core::read_file_text_if_exists(file);
}

core::Result<void> write_text_store(const std::filesystem::path& file, std::string_view text)
{
    return core::write_file_atomic(file, text);
}

} // namespace zorva::stores
