#pragma once

// The record of one product, stored as `settings.json` in its folder and answered by the product
// commands.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/app_context.h"
#include "core/json.h"
#include "core/result.h"

namespace zorva::products {

struct ProductMetadata {
    std::string id;
    std::string name;
    std::string phase;
    std::string created_at;
    std::string last_modified;
    std::vector<std::string> tags;
    std::optional<std::string> deadline;
    std::optional<std::string> default_llm;
    std::optional<std::string> path;
    std::optional<std::string> category;
    std::optional<std::string> card_color;
    std::optional<std::string> icon_data_base64;
    std::optional<std::string> status;
    std::optional<std::string> folder_name;

    static constexpr std::string_view json_name = "ProductMetadata";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("id", &ProductMetadata::id),
            core::field("name", &ProductMetadata::name),
            core::field("phase", &ProductMetadata::phase),
            core::field("created_at", &ProductMetadata::created_at),
            core::field("last_modified", &ProductMetadata::last_modified),
            core::field("tags", &ProductMetadata::tags, core::Absent::Default),
            core::field("deadline", &ProductMetadata::deadline),
            core::field("default_llm", &ProductMetadata::default_llm),
            core::field("path", &ProductMetadata::path),
            core::field("category", &ProductMetadata::category),
            core::field("card_color", &ProductMetadata::card_color),
            core::field("icon_data_base64", &ProductMetadata::icon_data_base64),
            core::field("status", &ProductMetadata::status),
            core::field("folder_name", &ProductMetadata::folder_name),
        };
    }
};

// The record in `settings.json` of the product `id`; the empty record when the file is missing or
// blank. Creates the product folder when missing.
core::Result<ProductMetadata> read_product_metadata(const core::AppContext& app, std::string_view id);
// The same for a product folder already resolved by product_folder.
core::Result<ProductMetadata> read_product_metadata_at(const std::filesystem::path& folder);

// Writes the record whole into `settings.json` of the folder `folder_id`: the folder the record was
// read from, so that a record whose `id` names another folder never lands in that product's folder.
// The record's own `id` must still pass the id rule, which keeps the empty record from being stored.
core::Result<void> write_product_metadata(
    const core::AppContext& app, const ProductMetadata& record, std::string_view folder_id);

// The record of a folder that had none: named after its folder, phase "active", created now.
ProductMetadata adopted_product_record(
    std::string_view folder_name, std::string_view folder_path, const std::string& now);

} // namespace zorva::products
