#pragma once

// Avatar pictures: the user's in the storage root (with a read-only fallback in the
// application-data folder), one per model provider and one per conversation in the
// application-data folder. A save copies the page's file byte for byte under a fixed ".png" name.

#include <optional>
#include <string>
#include <string_view>

#include "core/app_context.h"
#include "core/result.h"

namespace zorva::system {

inline constexpr std::string_view kUnsafeProviderKeyText = "provider must not contain a path separator";

// The lower-cased provider, "google" becoming "gemini"; nothing is trimmed.
std::string avatar_provider_key(std::string_view provider);
// The conversation id with every "/", "\", ":" and "." replaced by "_".
std::string replace_path_chars(std::string_view conversation_id);

core::Result<std::string> avatar_save_user(core::AppContext& app, std::string source_path);
core::Result<std::optional<std::string>> avatar_get_user_path(core::AppContext& app);
core::Result<std::string> avatar_save_model(core::AppContext& app, std::string provider, std::string source_path);
core::Result<std::optional<std::string>> avatar_get_model_path(core::AppContext& app, std::string provider);
core::Result<std::string> avatar_save_conversation(
    core::AppContext& app, std::string conversation_id, std::string source_path);
core::Result<std::optional<std::string>> avatar_get_conversation_path(core::AppContext& app, std::string conversation_id);

} // namespace zorva::system
