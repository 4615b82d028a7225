/*
 * Loads and stores the record of a product and builds one for a folder that lacks it. Loading and
 * storing by id go through product_folder, so a malformed id is refused before the disk is
 * touched, and even a read creates the folder.
 */
#include "products/product_metadata.h"

#include "core/store_file.h"
#include "products/file_system.h"
#include "products/product_folders.h"

namespace zorva::products {

core::Result<ProductMetadata> read_product_metadata(const core::AppContext& app, std::string_view id)
{
    return read_product_metadata_at(TRY(product_folder(app, id)));
}

core::Result<ProductMetadata> read_product_metadata_at(const std::filesystem::path& folder)
{
    return core::read_store_or_default<ProductMetadata>(folder / "settings.json");
}

core::Result<void> write_product_metadata(
    const core::AppContext& app, const ProductMetadata& record, std::string_view folder_id)
{
    TRY(check_product_id(record.id));
    auto folder = TRY(product_folder(app, folder_id));
    return core::write_store_file(folder / "settings.json", record, core::StoreFolder::Existing);
}

ProductMetadata adopted_product_record(
    std::string_view folder_name, std::string_view folder_path, const std::string& now)
{
    // Tags stay empty and the deadline, model, category, color, icon and status stay absent; both
    // times take the same `now`.
    ProductMetadata record;
    record.id = folder_name;
    record.name = folder_name;
    record.phase = "active";
    record.created_at = now;
    record.last_modified = now;
    record.path = std::string(folder_path);
    record.folder_name = std::string(folder_name);
    return record;
}

} // namespace zorva::products
