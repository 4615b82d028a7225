/*
 * Declares the operations on the files of one product and the two entry types that its listings
 * answer with. Each function takes the app context and a product id first and gives a
 * core::Result, so a failure comes back as a value that the caller has to unwrap. The entry types
 * describe themselves through json_name and fields(), which pair a JSON key with a member. The
 * command registration lists the arguments after the context in parameter order, so a change of
 * order here must be made there too.
 */
#pragma once

// The command bodies that work inside one product folder: listings, single-file operations, and the
// stars and pins of files. None of them reads or changes `settings.json`.

#include <optional>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "core/result.h"
#include "products/file_metadata.h"

namespace zorva::products {

// One file of a listing. The optional members keep "no value" apart from an empty text, so test
// them before use.
struct ProductFileEntry {
    std::string filename;
    std::string relative_path;
    bool in_subfolder = false;
    std::optional<std::string> folder;
    std::optional<std::string> modified_at;
    // Both marks start as false, so an entry filled in without any metadata reads as neither
    // starred nor pinned.
    bool starred = false;
    bool pinned = false;
    std::optional<std::string> content_preview;

    static constexpr std::string_view json_name = "ProductFileEntry";
    // The keys are spelled out and not derived from the members: renaming a member leaves its key
    // as it was, while editing a key changes what readers of the JSON must look for.
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("filename", &ProductFileEntry::filename),
            core::field("relative_path", &ProductFileEntry::relative_path),
            core::field("in_subfolder", &ProductFileEntry::in_subfolder),
            core::field("folder", &ProductFileEntry::folder),
            core::field("modified_at", &ProductFileEntry::modified_at),
            core::field("starred", &ProductFileEntry::starred),
            core::field("pinned", &ProductFileEntry::pinned),
            core::field("content_preview", &ProductFileEntry::content_preview),
        };
    }
};

struct WhiteboardEntry {
    std::string relative_path;
    std::string name;

    static constexpr std::string_view json_name = "WhiteboardEntry";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("relative_path", &WhiteboardEntry::relative_path),
            core::field("name", &WhiteboardEntry::name),
        };
    }
};

// Listings, one folder level each.
core::Result<std::vector<ProductFileEntry>> list_product_files(core::AppContext& app, std::string product_id);
core::Result<std::vector<std::string>> list_product_folders(core::AppContext& app, std::string product_id);
core::Result<std::vector<WhiteboardEntry>> list_product_whiteboards(
    core::AppContext& app, std::string product_id);

// Single files, named by product-relative paths.
core::Result<std::string> read_product_file(
    core::AppContext& app, std::string product_id, std::string relative_path);
core::Result<void> write_product_file(
    core::AppContext& app, std::string product_id, std::string relative_path, std::string content);
core::Result<std::string> write_product_binary(
    core::AppContext& app, std::string product_id, std::string relative_path, std::string base64_content);
core::Result<std::string> copy_product_file(
    core::AppContext& app, std::string product_id, std::string dest_relative_path, std::string source_path);
core::Result<void> move_product_file(core::AppContext& app, std::string product_id, std::string relative_path,
    std::optional<std::string> target_folder);
core::Result<void> rename_product_file(core::AppContext& app, std::string product_id,
    std::string old_relative_path, std::string new_relative_path);
core::Result<void> delete_product_file(
    core::AppContext& app, std::string product_id, std::string relative_path);
core::Result<std::string> resolve_product_path(
    core::AppContext& app, std::string product_id, std::string relative_path);

// Stars and pins.
core::Result<std::optional<FileMetadata>> get_file_metadata(
    core::AppContext& app, std::string product_id, std::string relative_path);
// Takes the star alone; a pin has no parameter here, so a caller cannot choose it through this
// function.
core::Result<void> set_file_metadata(
    core::AppContext& app, std::string product_id, std::string relative_path, bool starred);
core::Result<FileMetadataMap> get_all_file_metadata(core::AppContext& app, std::string product_id);

} // namespace zorva::products
