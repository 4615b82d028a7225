/*
 * Binds the fs_* command names to the functions that carry them out, with the names and types of
 * the arguments a caller sends. Most commands go straight to a function of this namespace. The
 * small wrappers before the registration serve the rest, where that function wants something the
 * caller does not send, such as the system's disk list or a thumbnail provider, or has a parameter
 * left to its default. They do no file work of their own and hand failures back as results.
 */
#include "files/files_commands.h"

#include "files/code_editors.h"
#include "files/folder_entries.h"
#include "files/drives.h"
#include "files/file_operations.h"
#include "files/open_commands.h"
#include "files/thumbnails.h"
#include "files/well_known_folders.h"
#include "platform/mounts.h"

namespace zorva::files {

namespace {

    using core::arg;
    using core::Result;
    using OptionalSize = std::optional<std::uint32_t>;

    // A provider registered as a service of the application wins over the system's. The lookup is
    // made on each call, and the reference is used only while that call lasts.
    platform::ThumbnailProvider& thumbnail_provider(core::AppContext& app)
    {
        auto* provided = app.service<platform::ThumbnailProvider>();
        return provided ? *provided : platform::system_thumbnail_provider();
    }

    // Gives move_path a two-argument form. Its third parameter, the rename step, has a default,
    // but a default argument is lost when a function is passed as a value.
    Result<void> move(const std::string& from, const std::string& to) { return move_path(from, to); }

    Result<std::vector<FsDriveInfo>> list_system_drives() { return list_drives(platform::system_disk_list()); }

    Result<std::optional<FsDriveInfo>> get_drive_for_path(const std::string& path)
    {
        return drive_for_path(path, platform::system_disk_list());
    }

    Result<std::vector<FsCodeEditor>> list_code_editors() { return detected_code_editors(); }

    // Loads one image through the batch loader as a list of one, so both thumbnail commands share
    // the same loading code.
    Result<std::string> image_thumbnail(core::AppContext& app, std::string path, OptionalSize max_dim)
    {
        auto thumbnails = TRY(load_image_thumbnails({ std::move(path) }, max_dim, thumbnail_provider(app)));
        // An image without a thumbnail is an empty slot in the batch, which becomes a failure
        // here. The list is tested for emptiness first, because front() on an empty vector is
        // undefined.
        if (thumbnails.empty() || !thumbnails.front())
            return core::fail_text("Failed to load thumbnail");
        return std::move(*thumbnails.front());
    }

    // Unlike image_thumbnail, an image that gives no thumbnail stays in the answer as an empty
    // slot and does not fail the call.
    Result<std::vector<std::optional<std::string>>> image_thumbnails_batch(
        core::AppContext& app, std::vector<std::string> paths, OptionalSize max_dim)
    {
        return load_image_thumbnails(std::move(paths), max_dim, thumbnail_provider(app));
    }

} // namespace

void register_files_commands(core::CommandRegistry& registry)
{
    // The arg entries follow the order of the function's parameters. Two of the same type, such as
    // "from" and "to", could be swapped without a compile error.
    registry.add("fs_read_dir", read_folder, arg<std::string>("path"));
    registry.add("fs_read_file", read_file, arg<std::string>("path"));
    registry.add("fs_read_file_base64", read_file_base64, arg<std::string>("path"));
    registry.add("fs_write_text_file", write_text_file, arg<std::string>("path"), arg<std::string>("contents"));
    // Asynchronous: it may wait for another writer's lock on the file.
    registry.add_async("fs_write_text_file_if_unchanged", write_text_file_if_unchanged,
        arg<std::string>("path"), arg<std::string>("expectedVersion"), arg<std::string>("contents"));
    registry.add("fs_remove_path", remove_path, arg<std::string>("path"));
    registry.add("fs_copy_path", copy_path, arg<std::string>("from"), arg<std::string>("to"));
    registry.add("fs_move_path", move, arg<std::string>("from"), arg<std::string>("to"));
    registry.add("fs_open_url", open_url, arg<std::string>("url"));
    registry.add("fs_open_path", open_path, arg<std::string>("path"));
    registry.add("fs_open_path_with", open_path_with, arg<std::string>("path"), arg<std::string>("executablePath"));
    registry.add("fs_list_drives", list_system_drives);
    registry.add("fs_get_drive_for_path", get_drive_for_path, arg<std::string>("path"));
    registry.add("fs_well_known_dirs", well_known_folders);
    registry.add("fs_list_detected_code_editors", list_code_editors);
    // The AppContext parameter has no arg entry, since it does not come from the caller.
    registry.add_async("fs_image_thumbnail", image_thumbnail, arg<std::string>("path"), arg<OptionalSize>("maxDim"));
    registry.add_async("fs_image_thumbnails_batch", image_thumbnails_batch, arg<std::vector<std::string>>("paths"),
        arg<OptionalSize>("maxDim"));
}

} // namespace zorva::files
