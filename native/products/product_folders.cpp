/*
 * Turns product ids and display names into folders beneath the storage root and fills those
 * folders with their skeleton. An id is checked, joined to `products` and its folder created; a
 * display name is first reduced to a slug and then numbered until it is free. No state is kept
 * between calls: the root is resolved anew and the disk is asked what exists, so repeating a call
 * is harmless once the skeleton is there.
 */
#include "products/product_folders.h"

#include <cerrno>
#include <cstdint>

#include "settings/storage_root.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/io_error.h"
#include "core/time.h"
#include "core/unicode.h"
#include "products/file_system.h"
#include "products/product_metadata.h"

namespace zorva::products {

namespace fs = std::filesystem;

namespace {

// The code points of valid UTF-8 text, one at a time.
struct CodePoint {
    char32_t value;
    // In bytes, 1 to 4. It is never 0, so a loop that advances by it always ends.
    std::size_t length;
};
// Expects `at` on the first byte of a code point. For C3 A9 the lead gives length 2 and the bits
// 0x03, and the next byte adds 0x29, so the value is 0xE9.
CodePoint decode(std::string_view text, std::size_t at)
{
    // char may be signed; without the cast a byte from 0x80 up could turn negative and pass for
    // ASCII.
    auto byte = [&](std::size_t index) { return static_cast<std::uint8_t>(text[index]); };
    std::uint8_t lead = byte(at);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (at + length > text.size())
        return { 0xFFFD, 1 };
    char32_t value = length == 1 ? lead
        : length == 2            ? (lead & 0x1F)
        : length == 3            ? (lead & 0x0F)
                                 : (lead & 0x07);
    for (std::size_t k = 1; k < length; ++k)
        value = (value << 6) | (byte(at + k) & 0x3F);
    return { value, length };
}

constexpr std::string_view kUntitled = "untitled-product";

} // namespace

core::Result<fs::path> products_folder(const core::AppContext& app)
{
    auto root = TRY(settings::storage_root(app));
    auto products = root / "products";
    TRY(core::create_directories(products));
    return products;
}

core::Result<void> check_product_id(std::string_view id)
{
    // The length 4 is given because the set ends in a NUL byte, at which a plain C string would
    // stop.
    if (id.empty() || id == "." || id == ".."
        || id.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos)
        return core::fail("Invalid product id: {}", core::json_quote(id));
    return core::success();
}

core::Result<fs::path> product_folder(const core::AppContext& app, std::string_view id)
{
    // Checked before anything is created, so a refused id leaves no folder behind.
    TRY(check_product_id(id));
    auto folder = TRY(products_folder(app)) / std::string(id);
    TRY(core::create_directories(folder));
    return folder;
}

core::Result<std::vector<std::string>> list_product_folder_names(const core::AppContext& app)
{
    // Built from the root and not through products_folder, which would create the folder.
    auto products = TRY(settings::storage_root(app)) / "products";
    if (!core::is_folder(products))
        return std::vector<std::string> {};
    auto names = TRY(list_folder(products));
    std::vector<std::string> folders;
    for (auto& name : names) {
        // The disk is asked with the raw name; the lossy form, where bytes may have been replaced,
        // might not find the folder.
        if (core::is_folder(products / name))
            folders.push_back(core::lossy_utf8(name));
    }
    return folders;
}

// Working byte by byte is sound for UTF-8: the bytes of a multi-byte character are all 0x80 or
// above and match none of these ranges.
std::string keep_slug_chars(std::string_view text)
{
    std::string kept;
    for (char c : text) {
        if (c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            kept += c;
    }
    return kept;
}

// "My  Café #1" is lowered, dashed to "my--café-#1", filtered to "my--caf-1" and joined as
// "my-caf-1". A name with no usable character gives the fallback.
std::string product_folder_slug(std::string_view name)
{
    std::string valid = core::lossy_utf8(name);
    std::string_view trimmed = core::trim_white_space(valid);

    // The first 50 characters, counted as code points.
    std::size_t end = 0;
    for (int count = 0; count < 50 && end < trimmed.size(); ++count)
        end += decode(trimmed, end).length;
    std::string lowered = core::to_lower_full(trimmed.substr(0, end));

    std::string dashed;
    for (std::size_t at = 0; at < lowered.size();) {
        auto point = decode(lowered, at);
        // White space becomes a dash before the filter runs, which would otherwise drop it and
        // join the words.
        if (core::is_white_space(point.value))
            dashed += '-';
        else
            dashed.append(lowered, at, point.length);
        at += point.length;
    }
    std::string kept = keep_slug_chars(dashed);

    std::string slug;
    std::size_t start = 0;
    while (start <= kept.size()) {
        auto dash = kept.find('-', start);
        if (dash == std::string::npos)
            dash = kept.size();
        // An empty piece comes from a leading, trailing or doubled dash and is skipped, so
        // "-a--b-" becomes "a-b".
        if (dash > start) {
            if (!slug.empty())
                slug += '-';
            slug.append(kept, start, dash - start);
        }
        start = dash + 1;
    }
    return slug.empty() ? std::string(kUntitled) : slug;
}

std::string unique_product_folder_name(
    std::string_view base, const std::vector<std::string>& taken, const std::optional<std::string>& excluded)
{
    std::string name = core::trim_white_space(base).empty() ? std::string(kUntitled) : std::string(base);
    auto is_taken = [&](const std::string& candidate) {
        for (const auto& other : taken) {
            if (other == candidate)
                return true;
        }
        return false;
    };
    // Asked before the taken names, because a product being renamed finds its own folder among
    // them.
    if (excluded && *excluded == name)
        return name;
    if (!is_taken(name))
        return name;
    // With "app" and "app-2" taken, "app" gives "app-3"; if "app-2" is the excluded name, it is
    // given back and the product keeps its number.
    for (std::uint64_t n = 2;; ++n) {
        std::string candidate = fmt::format("{}-{}", name, n);
        if ((excluded && *excluded == candidate) || !is_taken(candidate))
            return candidate;
    }
}

core::Result<void> ensure_product_structure(const core::AppContext& app, std::string_view id)
{
    return ensure_product_structure_at(TRY(product_folder(app, id)), id);
}

core::Result<void> ensure_product_structure_at(const fs::path& folder, std::string_view id)
{
    // Must come before the loop below: once that has made `docs`, `notes` would no longer be
    // renamed.
    if (core::path_exists(folder / "notes") && !core::path_exists(folder / "docs"))
        TRY(rename_path(folder / "notes", folder / "docs"));
    // Looked at first: the listing runs this for every product on every call, and a folder that is
    // there costs one stat instead of a failed mkdir and a stat.
    for (auto name : { "docs", "ai-chats" }) {
        if (!core::is_folder(folder / name))
            TRY(core::create_directories(folder / name));
    }
    if (!core::path_exists(folder / "tasks.json"))
        TRY(core::write_file_atomic(folder / "tasks.json", "[]"));
    if (!core::path_exists(folder / "roadmap.json"))
        TRY(core::write_file_atomic(folder / "roadmap.json", "{}"));
    // create_product stores its record before it calls this, so its chosen name is not replaced by
    // the folder name here.
    if (!core::path_exists(folder / "settings.json")) {
        // A folder found without a record becomes a product of its own name, rather than a name
        // that is taken by nothing the user can see.
        auto record = adopted_product_record(id, core::path_text(folder), core::rfc3339_now());
        TRY(core::write_file_atomic(
            folder / "settings.json", core::write_json_text(record, core::JsonStyle::Pretty)));
    }
    return core::success();
}

} // namespace zorva::products
