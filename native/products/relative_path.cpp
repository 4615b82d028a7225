/*
 * Turns a path given relative to a product into a full path that stays inside the product's
 * folder. product_file_path drives the rest: the text is normalised first, then checked for
 * components that climb out, and only then joined to the folder and checked again with links
 * resolved. A failing step ends the call with its error.
 */
#include "products/relative_path.h"

#include "core/json.h"
#include "products/file_system.h"
#include "products/product_folders.h"

namespace zorva::products {

namespace fs = std::filesystem;

std::string normalize_relative_path(std::string_view path)
{
    std::string normal(path);
    for (char& c : normal) {
        if (c == '\\')
            c = '/';
    }
    // A path made of slashes alone gives npos; the whole text is then erased, leaving an empty
    // path.
    auto first = normal.find_first_not_of('/');
    normal.erase(0, first == std::string::npos ? normal.size() : first);
    return normal;
}

core::Result<void> check_relative_path(std::string_view normalized)
{
    auto refuse
        = [&] { return core::fail("Path escapes the product folder: {}", core::json_quote(normalized)); };
    if (normalized.find('\0') != std::string_view::npos)
        return core::fail_text("Path contains a NUL byte");
    bool drive = normalized.size() >= 2 && normalized[1] == ':'
        && ((normalized[0] >= 'A' && normalized[0] <= 'Z') || (normalized[0] >= 'a' && normalized[0] <= 'z'));
    if (drive || normalized.starts_with('/'))
        return refuse();
    // Depth counts the named components still open; empty ones and "." leave it alone. "a/../b"
    // goes 1, 0, 1 and passes, while "a/../../b" goes 1, 0, -1 and is refused although a name
    // follows.
    long depth = 0;
    std::size_t start = 0;
    while (start <= normalized.size()) {
        auto slash = normalized.find('/', start);
        if (slash == std::string_view::npos)
            slash = normalized.size();
        auto part = normalized.substr(start, slash - start);
        if (part == "..") {
            if (--depth < 0)
                return refuse();
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = slash + 1;
    }
    return core::success();
}

core::Result<void> check_resolved_within(const fs::path& full, const fs::path& base, std::string_view shown)
{
    if (!TRY(core::resolves_within(full, base)))
        return core::fail("Path escapes the product folder: {}", core::json_quote(shown));
    return core::success();
}

core::Result<ProductFile> product_file_path(
    const core::AppContext& app, std::string_view product_id, std::string_view relative_path)
{
    auto folder = TRY(product_folder(app, product_id));
    std::string relative = normalize_relative_path(relative_path);
    // The check splits at "/" only, so it must see the normal form.
    TRY(check_relative_path(relative));
    std::string joined = folder.native();
    if (!joined.ends_with('/'))
        joined += '/';
    joined += relative;
    fs::path full(joined);
    // The text stays inside; a link on the way must not lead out either.
    TRY(check_resolved_within(full, folder, relative));
    return ProductFile { std::move(folder), std::move(relative), std::move(full) };
}

} // namespace zorva::products
