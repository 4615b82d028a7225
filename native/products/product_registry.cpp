#include "products/product_registry.h"

#include <algorithm>
#include <system_error>

#include "settings/storage_root.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/temporaries.h"
#include "core/io_error.h"
#include "core/store_file.h"
#include "core/time.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "products/conversation_product_ids.h"
#include "products/file_system.h"
#include "products/product_folders.h"

namespace zorva::products {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTargetExists = "Target product folder already exists";

// The placeholder earlier versions wrote into a folder without a record: exactly `id` and `name`.
// It never read as a record, so such a folder stayed hidden while its name was taken.
struct SettingsPlaceholder {
    std::string id;
    std::string name;

    static constexpr std::string_view json_name = "SettingsPlaceholder";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("id", &SettingsPlaceholder::id),
            core::field("name", &SettingsPlaceholder::name),
        };
    }
};

std::optional<std::string> placeholder_name(const fs::path& settings)
{
    auto text = core::read_file_text_if_exists(settings);
    if (!text.ok() || !text.value())
        return std::nullopt;
    auto document = core::parse_json(*text.value());
    if (!document.ok() || !document.value().is_object() || document.value().size() != 2)
        return std::nullopt;
    auto placeholder = core::read_json_value<SettingsPlaceholder>(document.value());
    if (!placeholder.ok())
        return std::nullopt;
    return placeholder.value().name;
}

std::optional<ProductMetadata> read_listed_product(
    core::AppContext& app, const fs::path& folder, const std::string& name)
{
    auto record = read_product_metadata_at(folder);
    if (record.ok())
        return record.take_value();
    auto placeholder = placeholder_name(folder / "settings.json");
    if (!placeholder)
        return std::nullopt;
    auto adopted = adopted_product_record(name, core::path_text(folder), core::rfc3339_now());
    adopted.name = *placeholder;
    if (!write_product_metadata(app, adopted, name).ok())
        return std::nullopt;
    return adopted;
}

// The name create_product stages a new product folder under: the prefix and a version-4 UUID.
bool is_staged_product_name(std::string_view name)
{
    if (!name.starts_with(core::kTemporaryPrefix))
        return false;
    std::string_view uuid = name.substr(core::kTemporaryPrefix.size());
    if (uuid.size() != 36)
        return false;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        char c = uuid[i];
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

void sort_products_by_last_modified(std::vector<ProductMetadata>& records)
{
    std::stable_sort(records.begin(), records.end(),
        [](const ProductMetadata& a, const ProductMetadata& b) { return a.last_modified > b.last_modified; });
}

core::Result<std::vector<ProductMetadata>> list_products(core::AppContext& app)
{
    auto products = TRY(settings::storage_root(app)) / "products";
    std::vector<ProductMetadata> records;
    if (!core::is_folder(products))
        return records;
    // A creation that a crash cut short left only a staged folder, never a product.
    core::remove_stale_temporary_folders(products, is_staged_product_name);
    core::remove_stale_temporaries(products);
    auto names = TRY(list_folder(products));
    for (const auto& entry : names) {
        if (entry.starts_with(core::kTemporaryPrefix))
            continue;
        // A name that is not UTF-8 could never be given back as an id; taking it lossily would
        // create a second folder instead.
        if (!core::is_valid_utf8(entry) || !core::is_folder(products / entry))
            continue;
        const std::string& name = entry;
        // The root and `products` are resolved once for the whole listing; the id rule still holds.
        if (!check_product_id(name).ok())
            continue;
        auto folder = products / name;
        core::remove_stale_temporaries(folder);
        (void)ensure_product_structure_at(folder, name);
        if (auto record = read_listed_product(app, folder, name))
            records.push_back(std::move(*record));
    }
    sort_products_by_last_modified(records);
    return records;
}

core::Result<bool> init_storage_if_empty(core::AppContext& app)
{
    auto records = TRY(list_products(app));
    if (!records.empty())
        return false;
    TRY(create_product(
        app, "Product #1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    return true;
}

core::Result<ProductMetadata> create_product(core::AppContext& app, std::string name,
    std::optional<std::string> phase, std::optional<std::string> default_llm,
    std::optional<std::string> deadline, std::optional<std::string> category,
    std::optional<std::string> card_color)
{
    auto taken = TRY(list_product_folder_names(app));
    auto folder_name = unique_product_folder_name(product_folder_slug(name), taken, std::nullopt);
    auto now = core::rfc3339_now();
    auto products = TRY(products_folder(app));
    TRY(check_product_id(folder_name));
    // The listing compares names exactly, while a file of that name (or a folder on a file system
    // that ignores letter case) still occupies it.
    auto folder = products / folder_name;
    if (core::path_exists(folder))
        return core::fail_text(std::string(kTargetExists));

    ProductMetadata record;
    record.id = folder_name;
    record.name = std::move(name);
    record.phase = phase.value_or("active");
    record.created_at = now;
    record.last_modified = now;
    record.deadline = std::move(deadline);
    record.default_llm = std::move(default_llm);
    record.path = core::path_text(folder);
    record.category = std::move(category);
    record.card_color = std::move(card_color);
    record.folder_name = folder_name;

    // The folder is made whole under a temporary name, its record first, and only then given its
    // name: a crash part-way never leaves a product folder without its record, which the next
    // listing would adopt under the slug and so lose the chosen name.
    auto staged = products / fmt::format("{}{}", core::kTemporaryPrefix, core::new_uuid_v4());
    TRY(core::create_directories(staged));
    auto built = core::write_store_file(staged / "settings.json", record, core::StoreFolder::Existing);
    if (built.ok())
        built = ensure_product_structure_at(staged, folder_name);
    if (built.ok())
        built = rename_no_replace(staged, folder);
    if (!built.ok()) {
        std::error_code ignored;
        fs::remove_all(staged, ignored);
        if (core::path_exists(folder))
            return core::fail_text(std::string(kTargetExists));
        return built.take_error();
    }
    return record;
}

core::Result<void> delete_product(core::AppContext& app, std::string product_id)
{
    auto folder = TRY(product_folder(app, product_id));
    if (!core::path_exists(folder))
        return core::success();
    std::error_code error;
    fs::remove_all(folder, error);
    if (error)
        return core::os_error(error);
    return core::success();
}

core::Result<ProductMetadata> rename_product(
    core::AppContext& app, std::string product_id, std::string new_name)
{
    auto record = TRY(read_product_metadata(app, product_id));
    auto taken = TRY(list_product_folder_names(app));
    auto target = unique_product_folder_name(product_folder_slug(new_name), taken, product_id);
    auto now = core::rfc3339_now();

    if (target == product_id) {
        record.folder_name = target;
        record.name = std::move(new_name);
        record.last_modified = now;
        TRY(write_product_metadata(app, record, product_id));
        return record;
    }

    auto old_folder = TRY(product_folder(app, product_id));
    auto new_folder = TRY(products_folder(app)) / target;
    if (core::path_exists(new_folder))
        return core::fail_text(std::string(kTargetExists));
    // Every conversation file is read and rewritten in memory first, so that a damaged one stops the
    // rename before anything has moved.
    auto rewrites = TRY(plan_conversation_product_ids(old_folder, target));
    TRY(rename_no_replace(old_folder, new_folder));

    record.id = target;
    record.path = core::path_text(new_folder);
    record.folder_name = target;
    record.name = std::move(new_name);
    record.last_modified = now;

    // From here a failure puts everything back: the conversations their old text, the folder its old
    // name, so that the record, the conversations and the folder never disagree.
    std::size_t written = 0;
    auto finished = write_conversation_rewrites(new_folder, rewrites, written);
    if (finished.ok())
        finished = write_product_metadata(app, record, target);
    if (!finished.ok()) {
        restore_conversation_files(new_folder, rewrites, written);
        (void)rename_no_replace(new_folder, old_folder);
        return finished.take_error();
    }
    return record;
}

} // namespace zorva::products
