#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/scheme_types.h"

namespace zorva::config {

// The local path an asset: address names (its path without the leading "/", percent-decoded), or
// nullopt when it is refused: a ".." component, not absolute, or not inside `scope`.
std::optional<std::string> asset_path_from_url(
    std::string_view url, const std::vector<std::string>& scope = { "**" });

// Answers one request of the asset: scheme from the local file system. `window_origin` goes into
// Access-Control-Allow-Origin. A file's bytes come as a file body, read while they are sent.
SchemeResponse asset_protocol_handler(const SchemeRequest& request, std::string_view window_origin,
    const std::vector<std::string>& scope = { "**" });

} // namespace zorva::config
