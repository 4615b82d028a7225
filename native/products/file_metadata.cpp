/*
 * Loads and saves a product's metadata map as one whole store file, so changing a single entry
 * means reading the map, altering it and writing all of it back.
 */
#include "products/file_metadata.h"

#include "core/store_file.h"

namespace zorva::products {

core::Result<FileMetadataMap> read_file_metadata_map(const std::filesystem::path& product_folder)
{
    return core::read_store_or_default<FileMetadataMap>(product_folder / "file-metadata.json");
}

core::Result<void> write_file_metadata_map(
    const std::filesystem::path& product_folder, const FileMetadataMap& map)
{
    return core::write_store_file(product_folder / "file-metadata.json", map, core::StoreFolder::Create);
}

} // namespace zorva::products
