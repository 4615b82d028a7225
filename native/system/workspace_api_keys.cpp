/*
 * Looks up, stores and removes a provider's key in a workspace's settings document, which is read
 * afresh for each command. Each command checks the provider id before it touches a file. Save and
 * delete change the document in memory, seal the clear strings left in the key objects, and write
 * it back as the last step, so an earlier failure leaves the file as it was. Lookup writes nothing
 * and unseals only the value it returns.
 */
#include "system/workspace_api_keys.h"

#include <map>
#include <optional>

#include "core/files.h"
#include "core/json.h"
#include "core/store_file.h"
#include "core/secret_box.h"
#include "core/unicode.h"

namespace zorva::system {

namespace fs = std::filesystem;

namespace {

    constexpr std::string_view kNewKeys = "apiKeys";
    constexpr std::string_view kOldKeys = "api_keys_v1";
    constexpr std::string_view kInvalidSettingsText = "invalid settings.json";

    fs::path settings_path(const std::string& workspace_path) { return fs::path(workspace_path) / "settings.json"; }

    core::Result<core::SecretBox> open_key_box(const core::AppContext& app)
    {
        if (!app.paths().app_data)
            return core::fail_text("unknown path");
        return core::SecretBox::open(*app.paths().app_data / "secret.key");
    }

    // Seals every clear string of the object member `name` (when it is an object).
    core::Result<void> seal_member(core::JsonValue& document, std::string_view name, const core::SecretBox& box)
    {
        auto member = document.find(name);
        if (member == document.end() || !member->is_object())
            return core::success();
        for (auto& [id, value] : member->items()) {
            if (!value.is_string())
                continue;
            // `text` refers into `value`, so it must not be used once the sealed text has been
            // assigned below.
            const auto& text = value.get_ref<const std::string&>();
            // Skipping sealed values keeps them from being sealed twice, and makes it harmless to
            // run this again on the same object.
            if (!core::SecretBox::is_protected(text))
                value = TRY(box.protect(text));
        }
        return core::success();
    }

    struct Loaded {
        fs::path path;
        core::JsonValue document;
    };

    core::Result<Loaded> load_object(const std::string& workspace_path)
    {
        auto path = settings_path(workspace_path);
        auto document = TRY(read_workspace_settings(path));
        // Save and delete need an object to put members into or take them from. Refusing other
        // documents also keeps them from being overwritten, whereas a lookup merely finds no key
        // in them.
        if (!document.is_object())
            return core::fail_text(std::string(kInvalidSettingsText));
        return Loaded { std::move(path), std::move(document) };
    }

} // namespace

core::Result<std::string> validate_provider_id(std::string_view provider)
{
    auto trimmed = core::trim_white_space(provider);
    if (trimmed.empty())
        return core::fail_text("provider is required");
    // The explicit ranges do not depend on the locale, and every byte of a non-ASCII character
    // fails them. " my-ai_2 " passes as "my-ai_2", while "my.ai" is refused.
    for (char c : trimmed) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed)
            return core::fail_text("invalid provider id");
    }
    return std::string(trimmed);
}

core::Result<core::JsonValue> read_workspace_settings(const fs::path& path)
{
    auto settings = TRY(core::read_store_file<core::JsonValue>(path));
    if (!settings)
        return core::JsonValue::object();
    return std::move(*settings);
}

core::Result<void> write_workspace_settings(const fs::path& path, const core::JsonValue& value)
{
    return core::write_store_file(path, value, core::StoreFolder::Create);
}

core::Result<std::string> workspace_get_api_key(core::AppContext& app, std::string workspace_path, std::string provider)
{
    auto id = TRY(validate_provider_id(provider));
    auto document = TRY(read_workspace_settings(settings_path(workspace_path)));
    std::map<std::string, std::string> merged;
    if (document.is_object()) {
        // The old object goes first so that the new one wins: with "a" as "1" in api_keys_v1 and
        // "2" in apiKeys, the lookup gives "2". An entry that is not a string is skipped, so it
        // does not hide a string from the other object.
        for (auto name : { kOldKeys, kNewKeys }) {
            auto member = document.find(name);
            if (member == document.end() || !member->is_object())
                continue;
            for (const auto& [key, value] : member->items())
                if (value.is_string())
                    merged[key] = value.get<std::string>();
        }
    }
    auto found = merged.find(id);
    // A provider without a key is answered with an empty string, not an error.
    if (found == merged.end())
        return std::string();
    // A clear value is returned before the key file is opened, so it stays readable even when that
    // file cannot be.
    if (!core::SecretBox::is_protected(found->second))
        return found->second;
    auto box = TRY(open_key_box(app));
    return box.unprotect(found->second);
}

core::Result<void> workspace_save_api_key(
    core::AppContext& app, std::string workspace_path, std::string provider, std::string key)
{
    auto id = TRY(validate_provider_id(provider));
    auto loaded = TRY(load_object(workspace_path));
    auto box = TRY(open_key_box(app));
    // Sealed once, so both objects receive the identical text.
    auto sealed = TRY(box.protect(key));
    for (auto name : { kNewKeys, kOldKeys }) {
        auto member = loaded.document.find(name);
        // A member that is missing or not an object is replaced by a fresh object; otherwise the
        // copy keeps the other providers' entries.
        core::JsonValue object
            = member != loaded.document.end() && member->is_object() ? *member : core::JsonValue::object();
        object[id] = sealed;
        loaded.document[name] = std::move(object);
        TRY(seal_member(loaded.document, name, box));
    }
    return write_workspace_settings(loaded.path, loaded.document);
}

core::Result<void> workspace_delete_api_key(core::AppContext& app, std::string workspace_path, std::string provider)
{
    auto id = TRY(validate_provider_id(provider));
    auto loaded = TRY(load_object(workspace_path));
    // Opened at the first clear value and then shared by both objects, so deleting from a fully
    // sealed document needs no key file.
    std::optional<core::SecretBox> box;
    for (auto name : { kNewKeys, kOldKeys }) {
        auto member = loaded.document.find(name);
        if (member == loaded.document.end() || !member->is_object())
            continue;
        // Erasing before the scan means a clear value that is being deleted does not cause the key
        // file to be opened. An id that is absent is no error.
        member->erase(id);
        bool has_clear = false;
        for (const auto& [other, value] : member->items())
            has_clear = has_clear || (value.is_string() && !core::SecretBox::is_protected(value.get_ref<const std::string&>()));
        if (has_clear) {
            if (!box)
                box.emplace(TRY(open_key_box(app)));
            TRY(seal_member(loaded.document, name, *box));
        }
    }
    return write_workspace_settings(loaded.path, loaded.document);
}

} // namespace zorva::system
