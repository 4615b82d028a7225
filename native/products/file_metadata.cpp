#include "products/file_metadata.h"

#include "core/files.h"
#include "core/unicode.h"

namespace zorva::products {

core::Result<FileMetadataMap> read_file_metadata_map(const std::filesystem::path& product_folder)
{
    auto text = TRY(core::read_file_text_if_exists(product_folder / "file-metadata.json"));
    if (!text || core::trim_white_space(*text).empty())
        return FileMetadataMap {};
    return core::read_json_text<FileMetadataMap>(*text);
}

core::Result<void> write_file_metadata_map(
    const std::filesystem::path& product_folder, const FileMetadataMap& map)
{
    auto path = product_folder / "file-metadata.json";
    TRY(core::create_directories(path.parent_path()));
    return core::write_file_atomic(path, core::write_json_text(map, core::JsonStyle::Pretty));
}

} // namespace zorva::products
