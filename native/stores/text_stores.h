#pragma once

// The page's opaque texts in the storage root's "config" folder: a tab set per workspace file, the
// sidebar bookmarks, the dashboard's apps and the browser bookmarks. Stored byte for byte.

#include <string>
#include <string_view>

#include "core/registry.h"

namespace zorva::stores {

// The 64 lower-case hexadecimal digits of the SHA-256 of the workspace path, trimmed of White_Space
// and with every backslash turned into a slash, so that one file serves both spellings of a path.
std::string tabs_file_hash(std::string_view vault_file_path);

// "tabs_" + tabs_file_hash + ".json".
std::string tabs_file_name(std::string_view vault_file_path);

void register_text_store_commands(core::CommandRegistry& registry);

} // namespace zorva::stores
