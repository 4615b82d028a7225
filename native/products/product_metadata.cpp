#include "products/product_metadata.h"

#include "core/files.h"
#include "core/unicode.h"
#include "products/file_system.h"
#include "products/product_folders.h"

namespace zorva::products {

core::Result<ProductMetadata> read_product_metadata(const core::AppContext& app, std::string_view id)
{
    return read_product_metadata_at(TRY(product_dir(app, id)));
}

core::Result<ProductMetadata> read_product_metadata_at(const std::filesystem::path& folder)
{
    auto text = TRY(core::read_file_text_if_exists(folder / "settings.json"));
    if (!text || core::trim_white_space(*text).empty())
        return ProductMetadata {};
    return core::read_json_text<ProductMetadata>(*text);
}

core::Result<void> write_product_metadata(
    const core::AppContext& app, const ProductMetadata& record, std::string_view folder_id)
{
    TRY(check_product_id(record.id));
    auto folder = TRY(product_dir(app, folder_id));
    return core::write_file_atomic(
        folder / "settings.json", core::write_json_text(record, core::JsonStyle::Pretty));
}

ProductMetadata adopted_product_record(
    std::string_view folder_name, std::string_view folder_path, const std::string& now)
{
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
