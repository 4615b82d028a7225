#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace zorva::files {

// One entry of a folder listing, described as the entry itself: a link is the link, not its target.
struct FsDirEntry {
    std::string name;
    std::string path;
    bool is_dir = false;                     // a real folder; a link to one is not
    std::uint64_t size = 0;                  // 0 for a folder; a link's own size
    std::optional<std::uint64_t> modified_ms; // none before 1970

    static constexpr std::string_view json_name = "FsDirEntry";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("name", &FsDirEntry::name),
            core::field("path", &FsDirEntry::path),
            core::field("isDir", &FsDirEntry::is_dir),
            core::field("size", &FsDirEntry::size),
            core::field("modifiedMs", &FsDirEntry::modified_ms),
        };
    }
};

// True when `a` goes before `b`: folders first, then the fully lower-cased names in byte order.
bool compare_folder_entries(const FsDirEntry& a, const FsDirEntry& b);

// Stable: entries equal under compare_folder_entries keep their order.
void sort_folder_entries(std::vector<FsDirEntry>& entries);

// Whole milliseconds since 1970 (truncated toward zero), none for a time before 1970.
std::optional<std::uint64_t> unix_millis_of(std::int64_t seconds, std::int64_t nanoseconds);

// fs_read_dir: the entries of one folder level, sorted. "Path is not a directory" when `path` does
// not lead to a folder.
core::Result<std::vector<FsDirEntry>> read_folder(const std::string& path);

} // namespace zorva::files
