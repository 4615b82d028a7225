/*
 * Serves the file commands of a product: listing documents, folders and whiteboards, reading,
 * writing, moving and deleting files, and keeping their stars. Each command first resolves the
 * product id, and where needed the relative path, to a place on disk, and goes on only if that
 * succeeds. Writes share one helper that prepares the parent folder and replaces the file
 * atomically. Stars and pins live in a separate map keyed by relative path, which the document
 * listing joins to the files it finds. No state is kept in memory between calls.
 */
#include "products/product_files.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "core/base64.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/temporaries.h"
#include "core/io_error.h"
#include "core/unicode.h"
#include "products/file_system.h"
#include "products/product_folders.h"
#include "products/relative_path.h"

namespace zorva::products {

namespace fs = std::filesystem;

namespace {

// The files of one folder level whose extension is exactly `extension`, as (stem) in listing order.
core::Result<std::vector<std::string>> stems_with_extension(
    const fs::path& folder, std::string_view extension)
{
    auto names = TRY(list_folder(folder));
    std::vector<std::string> stems;
    for (const auto& name : names) {
        auto parts = split_name(name);
        // The disk is asked last, so only names with the right extension cost a look at the file;
        // a folder named "old.md" is dropped here.
        if (!parts.has_extension || parts.extension != extension || !core::is_file(folder / name))
            continue;
        stems.push_back(core::is_valid_utf8(parts.stem) ? std::string(parts.stem) : std::string());
    }
    return stems;
}

// Creates missing parent folders before writing, so callers may name a file in a folder that does
// not exist yet.
core::Result<void> write_whole_file(const fs::path& full, std::string_view bytes)
{
    auto parent = full.parent_path();
    if (!parent.empty())
        TRY(core::create_directories(parent));
    // A write that a crash cut short left its temporary file in this folder.
    core::remove_stale_temporaries(parent);
    return core::write_file_atomic(full, bytes);
}

// The last component of a normalised relative path, as the file system would name it: "." and
// empty components do not count; "file.md" when it ends in "..".
std::string last_component(std::string_view relative, std::string_view folder_name)
{
    std::string_view last;
    std::size_t start = 0;
    // The bound includes the end of the text, so a path without a closing slash still yields its
    // last part. For "docs/./a.md/" the parts are "docs", ".", "a.md" and an empty one, and "a.md"
    // is kept; the start then passes the size and the loop ends.
    while (start <= relative.size()) {
        auto slash = relative.find('/', start);
        if (slash == std::string_view::npos)
            slash = relative.size();
        auto part = relative.substr(start, slash - start);
        if (!part.empty() && part != ".")
            last = part;
        start = slash + 1;
    }
    if (last == "..")
        return "file.md";
    if (last.empty())
        return std::string(folder_name); // the path names the product folder itself
    return std::string(last);
}

// Strips slashes at both ends only: "/a/b/" becomes "a/b", and a text of nothing but slashes
// becomes empty.
std::string trim_slashes(std::string_view text)
{
    auto first = text.find_first_not_of('/');
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of('/');
    return std::string(text.substr(first, last - first + 1));
}

} // namespace

core::Result<std::vector<ProductFileEntry>> list_product_files(core::AppContext& app, std::string product_id)
{
    auto folder = TRY(product_folder(app, product_id));
    auto docs = folder / "docs";
    // Creating the folder first lets a product without documents answer with an empty list instead
    // of a listing error.
    TRY(core::create_directories(docs));
    core::remove_stale_temporaries(docs);
    // An unreadable metadata file fails the whole listing, so stars are never silently shown as
    // unset.
    auto metadata = TRY(read_file_metadata_map(folder));
    auto stems = TRY(stems_with_extension(docs, "md"));
    std::vector<ProductFileEntry> entries;
    entries.reserve(stems.size());
    for (auto& stem : stems) {
        ProductFileEntry entry;
        // The path doubles as the metadata key, so its form must match the keys that
        // set_file_metadata stores. A file without an entry keeps both flags false.
        entry.relative_path = fmt::format("docs/{}.md", stem);
        if (auto found = metadata.find(entry.relative_path); found != metadata.end()) {
            entry.starred = found->second.starred;
            entry.pinned = found->second.pinned;
        }
        // Moved only now, because the path above is built from the stem.
        entry.filename = std::move(stem);
        entries.push_back(std::move(entry));
    }
    return entries;
}

core::Result<std::vector<std::string>> list_product_folders(core::AppContext& app, std::string product_id)
{
    auto folder = TRY(product_folder(app, product_id));
    core::remove_stale_temporaries(folder);
    auto names = TRY(list_folder(folder));
    std::vector<std::string> folders;
    for (const auto& name : names) {
        // The two named folders are left out at this level only; "whiteboards" is listed like any
        // other folder.
        if (name == "ai-chats" || name == "docs" || !core::is_folder(folder / name))
            continue;
        folders.push_back(core::lossy_utf8(name));
    }
    // The listing order of the file system is arbitrary, so names are sorted by their bytes:
    // "Zeta" comes before "alpha".
    std::stable_sort(folders.begin(), folders.end());
    return folders;
}

core::Result<std::vector<WhiteboardEntry>> list_product_whiteboards(
    core::AppContext& app, std::string product_id)
{
    auto folder = TRY(product_folder(app, product_id));
    auto boards = folder / "whiteboards";
    TRY(core::create_directories(boards));
    core::remove_stale_temporaries(boards);
    auto stems = TRY(stems_with_extension(boards, "json"));
    std::vector<WhiteboardEntry> entries;
    entries.reserve(stems.size());
    // Braced initialisers are evaluated from left to right, so the path is formatted before the
    // stem is moved away; swapping the two fields would break that.
    for (auto& stem : stems)
        entries.push_back({ fmt::format("whiteboards/{}.json", stem), std::move(stem) });
    return entries;
}

core::Result<std::string> read_product_file(
    core::AppContext& app, std::string product_id, std::string relative_path)
{
    auto file = TRY(product_file_path(app, product_id, relative_path));
    return core::read_file_text(file.full);
}

core::Result<void> write_product_file(
    core::AppContext& app, std::string product_id, std::string relative_path, std::string content)
{
    auto file = TRY(product_file_path(app, product_id, relative_path));
    return write_whole_file(file.full, content);
}

core::Result<std::string> write_product_binary(
    core::AppContext& app, std::string product_id, std::string relative_path, std::string base64_content)
{
    // Decoding comes first, so that a bad text leaves the disk as it was.
    auto bytes = TRY(core::decode_base64(base64_content));
    auto file = TRY(product_file_path(app, product_id, relative_path));
    TRY(write_whole_file(file.full, bytes));
    // Answers the relative path as the resolver gave it, which may differ from the caller's
    // spelling.
    return file.relative;
}

core::Result<std::string> copy_product_file(
    core::AppContext& app, std::string product_id, std::string dest_relative_path, std::string source_path)
{
    // The system's calls would end the path at a NUL byte and read another file.
    if (source_path.find('\0') != std::string::npos)
        return core::fail_text("Path contains a NUL byte");
    // The source is read completely before the destination is written, so an unreadable source
    // leaves the destination as it was. Its path is used as given, not taken relative to the
    // product folder.
    auto bytes = TRY(core::read_file_bytes(source_path));
    auto file = TRY(product_file_path(app, product_id, dest_relative_path));
    TRY(write_whole_file(file.full, bytes));
    return file.relative;
}

core::Result<void> move_product_file(core::AppContext& app, std::string product_id, std::string relative_path,
    std::optional<std::string> target_folder)
{
    auto source = TRY(product_file_path(app, product_id, relative_path));
    // Only the name survives the move. "notes/plan.md" with the target "/ideas/" becomes
    // "ideas/plan.md"; with no target, or one of white space only, it becomes "docs/plan.md".
    auto name = last_component(source.relative, product_id);
    std::string target_relative;
    if (target_folder && !core::trim_white_space(*target_folder).empty())
        target_relative = fmt::format("{}/{}", trim_slashes(*target_folder), name);
    else
        target_relative = fmt::format("docs/{}", name);
    // The composed path is resolved like any path from the caller, since the target folder is the
    // caller's text too.
    auto target = TRY(product_file_path(app, product_id, target_relative));
    // A rename does not create folders, so the target's parent must exist first. A file already at
    // the target is replaced.
    TRY(core::create_directories(target.full.parent_path()));
    return rename_path(source.full, target.full);
}

core::Result<void> rename_product_file(core::AppContext& app, std::string product_id,
    std::string old_relative_path, std::string new_relative_path)
{
    auto source = TRY(product_file_path(app, product_id, old_relative_path));
    // Both paths are resolved before any folder is created, so a refused target stops the rename
    // early.
    auto target = TRY(product_file_path(app, product_id, new_relative_path));
    TRY(core::create_directories(target.full.parent_path()));
    return rename_path(source.full, target.full);
}

core::Result<void> delete_product_file(
    core::AppContext& app, std::string product_id, std::string relative_path)
{
    auto file = TRY(product_file_path(app, product_id, relative_path));
    // A file that is already gone counts as deleted, so repeating the call does no harm.
    if (!core::path_exists(file.full))
        return core::success();
    // unlink refuses a folder, which is what we want: this removes files only.
    if (::unlink(file.full.c_str()) != 0)
        return core::os_error(errno);
    return core::success();
}

core::Result<std::string> resolve_product_path(
    core::AppContext& app, std::string product_id, std::string relative_path)
{
    auto file = TRY(product_file_path(app, product_id, relative_path));
    return core::path_text(file.full);
}

core::Result<std::optional<FileMetadata>> get_file_metadata(
    core::AppContext& app, std::string product_id, std::string relative_path)
{
    auto folder = TRY(product_folder(app, product_id));
    auto map = TRY(read_file_metadata_map(folder));
    // Keys are stored normalised, so the lookup has to normalise as well. No entry is a successful
    // empty answer, not an error, and the file itself is not looked for.
    auto found = map.find(normalize_relative_path(relative_path));
    if (found == map.end())
        return std::optional<FileMetadata> {};
    return std::optional<FileMetadata>(found->second);
}

core::Result<void> set_file_metadata(
    core::AppContext& app, std::string product_id, std::string relative_path, bool starred)
{
    auto folder = TRY(product_folder(app, product_id));
    auto map = TRY(read_file_metadata_map(folder));
    // Indexing inserts a default entry when there is none, so a first star starts out unpinned,
    // while an existing entry keeps its pin. Clearing a star leaves the entry in the map.
    auto& entry = map[normalize_relative_path(relative_path)];
    entry.starred = starred;
    return write_file_metadata_map(folder, map);
}

core::Result<FileMetadataMap> get_all_file_metadata(core::AppContext& app, std::string product_id)
{
    auto folder = TRY(product_folder(app, product_id));
    return read_file_metadata_map(folder);
}

} // namespace zorva::products
