#pragma once

// The set of products beneath the storage root: listing, creating, deleting and renaming.

#include <optional>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "core/result.h"
#include "products/product_metadata.h"

namespace zorva::products {

// Every readable product record beneath `products`, the latest `last_modified` first (stable).
// Gives each folder the skeleton first. `products` is not created.
core::Result<std::vector<ProductMetadata>> list_products(core::AppContext& app);

core::Result<bool> init_storage_if_empty(core::AppContext& app);

core::Result<ProductMetadata> create_product(core::AppContext& app, std::string name,
    std::optional<std::string> phase, std::optional<std::string> default_llm,
    std::optional<std::string> deadline, std::optional<std::string> category,
    std::optional<std::string> card_color);

core::Result<void> delete_product(core::AppContext& app, std::string product_id);

core::Result<ProductMetadata> rename_product(
    core::AppContext& app, std::string product_id, std::string new_name);

// The order of the product list: greater `last_modified` first, byte order, stable.
void sort_products_by_last_modified(std::vector<ProductMetadata>& records);

} // namespace zorva::products
