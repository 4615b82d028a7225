/*
 * Binds command names to the functions that carry them out, and holds the small commands that edit
 * a product's record. Those edits pass a lambda to update_product, which loads the record, applies
 * the lambda, stamps the time and stores the result. Listing, creating, deleting and renaming go
 * straight to the registry functions, and file commands to the product file functions.
 */
#include "products/products_commands.h"

#include "core/time.h"
#include "products/product_files.h"
#include "products/product_registry.h"

namespace zorva::products {

namespace {
using core::AppContext;
using core::Result;
using OptionalText = std::optional<std::string>;

// Read, change, stamp, write back into the folder it was read from, answer.
template <typename Change>
Result<ProductMetadata> update_product(AppContext& app, const std::string& product_id, Change change)
{
    // A folder without a record gives the empty record here. Its empty id is refused by
    // write_product_metadata below, so such an edit fails instead of storing a nearly blank
    // record.
    auto record = TRY(read_product_metadata(app, product_id));
    change(record);
    // Stamped after the change, so the change cannot override it. The new time also moves the
    // product towards the front of list_products, which sorts by it.
    record.last_modified = core::rfc3339_now();
    TRY(write_product_metadata(app, record, product_id));
    return record;
}

Result<ProductMetadata> set_icon(AppContext& app, std::string product_id, OptionalText icon_base64)
{
    // Capturing by reference is fine here, as update_product runs the lambda before it returns.
    // The value is assigned even when absent, so a call without an icon clears the stored one.
    return update_product(
        app, product_id, [&](ProductMetadata& record) { record.icon_data_base64 = icon_base64; });
}

Result<ProductMetadata> set_status(AppContext& app, std::string product_id, std::string status)
{
    return update_product(app, product_id, [&](ProductMetadata& record) { record.status = status; });
}

Result<ProductMetadata> update_phase(AppContext& app, std::string product_id, std::string phase)
{
    return update_product(app, product_id, [&](ProductMetadata& record) { record.phase = phase; });
}

// Given just a category, this changes the category and `last_modified`. The time moves even when
// no field is given.
Result<ProductMetadata> update_metadata(AppContext& app, std::string product_id, OptionalText phase,
    OptionalText default_llm, OptionalText deadline, OptionalText category, OptionalText card_color)
{
    return update_product(app, product_id, [&](ProductMetadata& record) {
        // A given text replaces its field; none leaves it: this command clears nothing.
        if (phase)
            record.phase = *phase;
        // The test is for presence, not for content: an empty text counts as given and replaces
        // the old value.
        if (default_llm)
            record.default_llm = default_llm;
        if (deadline)
            record.deadline = deadline;
        if (category)
            record.category = category;
        if (card_color)
            record.card_color = card_color;
    });
}

Result<std::string> create_new_folder(std::string parent_path)
{
    return parent_path;
}
}

// The texts are the argument names that callers send, and they stand in the parameter order of the
// function, after the context. Renaming a C++ parameter changes nothing for callers; renaming a
// text does.
void register_products_commands(core::CommandRegistry& registry)
{
    using core::arg;
    using Text = std::string;

    registry.add("product_list", list_products);
    registry.add("product_init_storage_if_empty", init_storage_if_empty);
    registry.add("product_create", create_product, arg<Text>("name"), arg<OptionalText>("phase"),
        arg<OptionalText>("defaultLlm"), arg<OptionalText>("deadline"), arg<OptionalText>("category"),
        arg<OptionalText>("cardColor"));
    registry.add("product_delete", delete_product, arg<Text>("productId"));
    registry.add("product_rename", rename_product, arg<Text>("productId"), arg<Text>("newName"));

    registry.add("product_set_icon", set_icon, arg<Text>("productId"), arg<OptionalText>("iconBase64"));
    registry.add("product_set_status", set_status, arg<Text>("productId"), arg<Text>("status"));
    registry.add("product_update_phase", update_phase, arg<Text>("productId"), arg<Text>("phase"));
    // These five share one type, so swapping two of them would still fit the function's signature
    // and store values in the wrong fields.
    registry.add("product_update_metadata", update_metadata, arg<Text>("productId"),
        arg<OptionalText>("phase"), arg<OptionalText>("defaultLlm"), arg<OptionalText>("deadline"),
        arg<OptionalText>("category"), arg<OptionalText>("cardColor"));

    registry.add("product_list_files", list_product_files, arg<Text>("productId"));
    registry.add("product_list_dirs", list_product_folders, arg<Text>("productId"));
    registry.add("product_list_whiteboards", list_product_whiteboards, arg<Text>("productId"));

    registry.add("product_read_file", read_product_file, arg<Text>("productId"), arg<Text>("relativePath"));
    registry.add("product_write_file", write_product_file, arg<Text>("productId"), arg<Text>("relativePath"),
        arg<Text>("content"));
    registry.add("product_write_binary", write_product_binary, arg<Text>("productId"),
        arg<Text>("relativePath"), arg<Text>("base64Content"));
    // Destination first, then source, as in copy_product_file. Both are plain texts, so the types
    // would not reveal a swap.
    registry.add("product_copy_file", copy_product_file, arg<Text>("productId"),
        arg<Text>("destRelativePath"), arg<Text>("sourcePath"));
    registry.add("product_move_file", move_product_file, arg<Text>("productId"), arg<Text>("relativePath"),
        arg<OptionalText>("targetFolder"));
    // The old path comes before the new one; here too the order alone tells them apart.
    registry.add("product_rename_file", rename_product_file, arg<Text>("productId"),
        arg<Text>("oldRelativePath"), arg<Text>("newRelativePath"));
    registry.add(
        "product_delete_file", delete_product_file, arg<Text>("productId"), arg<Text>("relativePath"));
    registry.add(
        "product_resolve_path", resolve_product_path, arg<Text>("productId"), arg<Text>("relativePath"));
    registry.add("product_create_new_folder", create_new_folder, arg<Text>("parentPath"));

    registry.add(
        "product_file_metadata_get", get_file_metadata, arg<Text>("productId"), arg<Text>("relativePath"));
    registry.add("product_file_metadata_set", set_file_metadata, arg<Text>("productId"),
        arg<Text>("relativePath"), arg<bool>("starred"));
    registry.add("product_file_metadata_get_all", get_all_file_metadata, arg<Text>("productId"));
}

} // namespace zorva::products
