/*
 * Copies pictures into the application's own folders and answers where they are. The user's
 * picture goes to the storage root, those of models and conversations to the application-data
 * folder. Saving and looking up build the same file name from the same key, so a change to one
 * must be made to the other. A lookup without a file answers empty, while a folder that cannot be
 * resolved is an error.
 */
#include "system/avatars.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

#include "settings/storage_root.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/io_error.h"
#include "core/unicode.h"

namespace zorva::system {

namespace fs = std::filesystem;

namespace {

    constexpr std::string_view kUserAvatarName = "user-avatar.png";

    core::Result<fs::path> app_data_folder(const core::AppContext& app)
    {
        if (!app.paths().app_data)
            return core::fail_text("unknown path");
        return *app.paths().app_data;
    }

    // The key becomes part of a file name, so a slash or backslash is refused: it would turn the
    // name into a path through other folders.
    core::Result<std::string> validated_provider_key(std::string_view provider)
    {
        auto key = avatar_provider_key(provider);
        if (key.find('/') != std::string::npos || key.find('\\') != std::string::npos)
            return core::fail_text(std::string(kUnsafeProviderKeyText));
        return key;
    }

    // Copies the source's bytes unchanged and replaces an earlier picture of the same name.
    core::Result<std::string> store_picture(const fs::path& folder, std::string_view name, const std::string& source)
    {
        TRY(core::create_directories(folder));
        auto target = folder / name;
        std::error_code error;
        // With the error_code overload a missing or unreadable source comes back as a result
        // instead of an exception.
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
        if (error)
            return core::os_error(error);
        return core::path_text(target);
    }

    std::optional<std::string> existing(const fs::path& path)
    {
        if (!core::path_exists(path))
            return std::nullopt;
        return core::path_text(path);
    }

} // namespace

// Lower-casing comes first, so "Google" and "google" both become "gemini" and share one picture
// with that provider.
std::string avatar_provider_key(std::string_view provider)
{
    auto key = core::to_lower_full(provider);
    return key == "google" ? std::string("gemini") : key;
}

// Replaces instead of refusing: "a/b:1.2" becomes "a_b_1_2". The replaced characters are ASCII, so
// multi-byte UTF-8 letters stay whole.
std::string replace_path_chars(std::string_view conversation_id)
{
    std::string safe(conversation_id);
    for (auto& c : safe)
        if (c == '/' || c == '\\' || c == ':' || c == '.')
            c = '_';
    return safe;
}

core::Result<std::string> avatar_save_user(core::AppContext& app, std::string source_path)
{
    auto root = TRY(settings::storage_root(app));
    return store_picture(root, kUserAvatarName, source_path);
}

core::Result<std::optional<std::string>> avatar_get_user_path(core::AppContext& app)
{
    auto root = TRY(settings::storage_root(app));
    // The storage root is asked first because avatar_save_user writes there; the application-data
    // folder is only a fallback. It is resolved after this check, so its absence does not matter
    // when the root has a picture.
    if (auto found = existing(root / kUserAvatarName))
        return found;
    auto folder = TRY(app_data_folder(app));
    return existing(folder / kUserAvatarName);
}

core::Result<std::string> avatar_save_model(core::AppContext& app, std::string provider, std::string source_path)
{
    // Checked before store_picture, so a refused key creates no folder and copies nothing.
    auto key = TRY(validated_provider_key(provider));
    auto folder = TRY(app_data_folder(app));
    return store_picture(folder, fmt::format("model-avatar-{}.png", key), source_path);
}

core::Result<std::optional<std::string>> avatar_get_model_path(core::AppContext& app, std::string provider)
{
    auto key = TRY(validated_provider_key(provider));
    auto folder = TRY(app_data_folder(app));
    return existing(folder / fmt::format("model-avatar-{}.png", key));
}

core::Result<std::string> avatar_save_conversation(
    core::AppContext& app, std::string conversation_id, std::string source_path)
{
    auto folder = TRY(app_data_folder(app));
    return store_picture(folder, fmt::format("conversation-avatar-{}.png", replace_path_chars(conversation_id)), source_path);
}

core::Result<std::optional<std::string>> avatar_get_conversation_path(core::AppContext& app, std::string conversation_id)
{
    auto folder = TRY(app_data_folder(app));
    // Needs the same replacement as the save, or an id with a dot or colon would never find its
    // picture.
    return existing(folder / fmt::format("conversation-avatar-{}.png", replace_path_chars(conversation_id)));
}

} // namespace zorva::system
