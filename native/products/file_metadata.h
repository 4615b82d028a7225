#pragma once

// The star and pin of each product file, kept in `file-metadata.json` of the product folder and keyed
// by the file's normalised relative path.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "core/json.h"
#include "core/result.h"

namespace zorva::products {

struct FileMetadata {
    bool starred = false;
    bool pinned = false;

    static constexpr std::string_view json_name = "FileMetadata";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("starred", &FileMetadata::starred, core::Absent::Default),
            core::field("pinned", &FileMetadata::pinned, core::Absent::Default),
        };
    }
};

// Keys are compared byte for byte; the order of the file is not part of its form.
using FileMetadataMap = std::map<std::string, FileMetadata>;

// The map of the product folder; empty when the file is missing or blank.
core::Result<FileMetadataMap> read_file_metadata_map(const std::filesystem::path& product_folder);

core::Result<void> write_file_metadata_map(
    const std::filesystem::path& product_folder, const FileMetadataMap& map);

} // namespace zorva::products
