#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/asset_table.h"
#include "config/scheme_types.h"
#include "core/result.h"

namespace zorva::config {

// The path of an app: address: cut at "?" or "#", without the origin; empty for another origin.
std::string app_request_path(std::string_view url);

// The path as get_app_asset looks it up: one trailing "/" removed, percent-decoded (invalid UTF-8
// becomes U+FFFD), "index.html" when empty, else without its leading "/".
std::string normalize_app_path(std::string_view path);

// The table keys tried for a normalised path, in order: the path, + ".html", + "/index.html",
// "index.html". A key is "/" + its components joined by "/"; "/" and "\" separate components,
// empty and "." components are dropped, ".." stays (and so matches no file).
std::vector<std::string> app_asset_candidates(std::string_view normalized_path);
std::string app_asset_key(std::string_view candidate);

struct AppAsset {
    std::string body;
    std::string mime_type;
    std::string policy; // the Content-Security-Policy of a page; empty for other files
};

// Finds, decodes and prepares one file. Fails with "asset not found: <path>" or a decode error.
core::Result<AppAsset> get_app_asset(
    const EmbeddedAssetTable& table, std::string_view configured_policy, std::string_view path);

// Answers one request of the app: scheme (a pure function of the request and the table).
SchemeResponse app_protocol_handler(
    const EmbeddedAssetTable& table, std::string_view configured_policy, const SchemeRequest& request);

} // namespace zorva::config
