/*
 * Lists one level of a folder as FsDirEntry records and sorts them. read_folder checks the path,
 * describes each listed name with fstatat without following links, and passes the result to
 * sort_by_keys. compare_folder_entries states the same order for a single pair but works out its
 * keys on every call, so a change to the order has to be made in both.
 */
#include "files/folder_entries.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>

#include "core/paths.h"
#include "core/descriptor.h"
#include "core/io_error.h"
#include "core/unicode.h"
#include "files/paths.h"

namespace zorva::files {

namespace {

    // The lower-cased names are the sort keys; working them out once per entry instead of once per
    // comparison keeps a large folder quick.
    void sort_by_keys(std::vector<FsDirEntry>& entries)
    {
        if (entries.size() < 2)
            return;
        std::vector<std::string> keys;
        keys.reserve(entries.size());
        for (const auto& entry : entries)
            keys.push_back(core::to_lower_full(entry.name));
        // Indexes are sorted instead of the entries, so that entries[i] and keys[i] keep belonging
        // together while the comparison reads both. Files "b.txt" and "A.txt" followed by a folder
        // "src" turn the order 0, 1, 2 into 2, 1, 0.
        std::vector<std::size_t> order(entries.size());
        std::iota(order.begin(), order.end(), 0);
        // Stable, so that names differing only in case, such as "a" and "A", keep the order in
        // which they came.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (entries[a].is_dir != entries[b].is_dir)
                return entries[a].is_dir;
            return keys[a] < keys[b];
        });
        std::vector<FsDirEntry> sorted;
        sorted.reserve(entries.size());
        // Each index occurs once in the order, so no entry is moved from twice.
        for (std::size_t index : order)
            sorted.push_back(std::move(entries[index]));
        entries = std::move(sorted);
    }

} // namespace

bool compare_folder_entries(const FsDirEntry& a, const FsDirEntry& b)
{
    if (a.is_dir != b.is_dir)
        return a.is_dir;
    // std::string compares as unsigned bytes, a prefix first.
    return core::to_lower_full(a.name) < core::to_lower_full(b.name);
}

void sort_folder_entries(std::vector<FsDirEntry>& entries) { sort_by_keys(entries); }

std::optional<std::uint64_t> unix_millis_of(std::int64_t seconds, std::int64_t nanoseconds)
{
    // A negative value would wrap to a huge number in the unsigned result.
    if (seconds < 0)
        return std::nullopt;
    // The division drops the part below a millisecond: 5 s and 1999999 ns give 5000 + 1 = 5001.
    return static_cast<std::uint64_t>(seconds) * 1000 + static_cast<std::uint64_t>(nanoseconds) / 1000000;
}

core::Result<std::vector<FsDirEntry>> read_folder(const std::string& path)
{
    if (!core::is_folder(path))
        return core::fail_text("Path is not a directory");
    std::vector<FsDirEntry> entries;
    TRY(core::for_each_entry(path, [&](const core::FolderEntry& item) -> core::Result<void> {
        std::string_view raw_name = item.name;
        struct stat info { };
        // The name is looked up relative to the folder being listed, not through the path again.
        // Without AT_SYMLINK_NOFOLLOW a link whose target is gone would give ENOENT and vanish
        // from the listing.
        if (::fstatat(item.folder, item.name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // Removed since it was listed: it is no longer part of the folder.
            if (errno == ENOENT)
                return core::success();
            // Other errors are returned instead of skipped, so that an incomplete listing does not
            // pass for a full one.
            return core::os_error(errno);
        }
        FsDirEntry entry;
        // Names on disk are plain bytes. One that is valid UTF-8 is kept exactly, and only the
        // others are converted.
        entry.name = core::is_valid_utf8(raw_name) ? std::string(raw_name) : core::lossy_utf8(raw_name);
        entry.path = join_path(path, entry.name);
        entry.is_dir = S_ISDIR(info.st_mode);
        entry.size = entry.is_dir ? 0 : static_cast<std::uint64_t>(info.st_size);
        entry.modified_ms = unix_millis_of(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
        entries.push_back(std::move(entry));
        return core::success();
    }));
    sort_by_keys(entries);
    return entries;
}

} // namespace zorva::files
