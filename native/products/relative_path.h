#pragma once

// Paths relative to a product folder: their normal form, the containment rule and the join.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_context.h"
#include "core/result.h"

namespace zorva::products {

// Every "\" becomes "/", then every leading "/" is removed; nothing else changes.
std::string normalize_relative_path(std::string_view path);

// Refuses a normalised path that holds a NUL byte, begins with a drive prefix ("C:") or whose ".."
// components climb above the base folder.
core::Result<void> check_relative_path(std::string_view normalized);

// Refuses a full path whose links lead outside `base` (both are resolved first); `shown` names the
// path in the refusal.
core::Result<void> check_resolved_within(
    const std::filesystem::path& full, const std::filesystem::path& base, std::string_view shown);

struct ProductFile {
    std::filesystem::path folder; // the product folder
    std::string relative; // the normal form
    std::filesystem::path full; // folder, "/", relative
};

// product_folder, the normal form, the containment rule (as text and with links resolved), the join.
core::Result<ProductFile> product_file_path(
    const core::AppContext& app, std::string_view product_id, std::string_view relative_path);

} // namespace zorva::products
