#pragma once

// Product folders beneath the storage root: a product's id is the name of its folder in
// `products`. Every product command reaches its folder through product_folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.h"
#include "core/result.h"

namespace zorva::products {

// `products` in the storage root, created with its parents.
core::Result<std::filesystem::path> products_folder(const core::AppContext& app);

// The refusal of an id that would not name exactly one folder directly beneath `products`: empty,
// "." or "..", holding "/", "\", ":" or a NUL byte.
core::Result<void> check_product_id(std::string_view id);

// The folder of a product, created with its parents; the id is checked first and used unchanged.
core::Result<std::filesystem::path> product_folder(const core::AppContext& app, std::string_view id);

// Names of the folders (links followed) in `products`, unsorted; empty when `products` is not a
// folder. `products` is not created.
core::Result<std::vector<std::string>> list_product_folder_names(const core::AppContext& app);

// The characters of a folder slug: "-", 0-9, A-Z and a-z; everything else is dropped.
std::string keep_slug_chars(std::string_view text);

// A display name as a folder name: 1 to 50 of a-z, 0-9 and single inner "-", or "untitled-product".
std::string product_folder_slug(std::string_view name);

// `base`, or `base`-2, -3... the first that no taken name equals (or that is `excluded`).
std::string unique_product_folder_name(
    std::string_view base, const std::vector<std::string>& taken, const std::optional<std::string>& excluded);

// The skeleton of a product folder: `notes` becomes `docs` when there is no `docs`, then `docs`,
// `ai-chats`, `tasks.json` ("[]"), `roadmap.json` ("{}") and a first `settings.json` when missing.
// What exists is left alone; the steps stop at the first failure.
core::Result<void> ensure_product_structure(const core::AppContext& app, std::string_view id);
// The same for a product folder already resolved by product_folder (the listing resolves it once).
core::Result<void> ensure_product_structure_at(const std::filesystem::path& folder, std::string_view id);

} // namespace zorva::products
