#pragma once

// One API key per provider in a workspace folder's settings.json, in the objects `apiKeys` and
// `api_keys_v1` (same content). The file is a generic JSON document written back in byte order.
//
// The keys are never stored in the clear: each value is a SecretBox text ("zorva-sealed:v1:...")
// under the per-user key file `secret.key` of the application-data folder. Values still in the
// clear (files written before the protection) are read as they stand, and the next save or delete
// seals every clear value of both objects.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_context.h"
#include "core/json_value.h"
#include "core/result.h"

namespace zorva::system {

// The trimmed provider id: ASCII letters, digits, "-" and "_" only.
core::Result<std::string> validate_provider_id(std::string_view provider);
// The document at `path`, an empty object when nothing is there or the text is blank.
core::Result<core::JsonValue> read_workspace_settings(const std::filesystem::path& path);
core::Result<void> write_workspace_settings(const std::filesystem::path& path, const core::JsonValue& value);

core::Result<std::string> workspace_get_api_key(core::AppContext& app, std::string workspace_path, std::string provider);
core::Result<void> workspace_save_api_key(
    core::AppContext& app, std::string workspace_path, std::string provider, std::string key);
core::Result<void> workspace_delete_api_key(core::AppContext& app, std::string workspace_path, std::string provider);

} // namespace zorva::system
