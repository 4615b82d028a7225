#pragma once

// Drives as the page sees them. On this system a drive is a mounted real file system: `rootPath`
// is its mount point ending in "/" ("/", "/home/", "/media/ana/STICK/") and `letter` the mount
// point without that separator ("/", "/home", "/media/ana/STICK"), the name the user knows it by.
// A root of the form "X:" (never met here) keeps its drive-letter meaning.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "platform/mounts.h"

namespace zorva::files {

struct FsDriveInfo {
    std::string letter;
    std::string root_path;
    std::optional<std::string> label;
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;
    bool is_removable = false;

    static constexpr std::string_view json_name = "FsDriveInfo";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("letter", &FsDriveInfo::letter),
            core::field("rootPath", &FsDriveInfo::root_path),
            core::field("label", &FsDriveInfo::label),
            core::field("totalBytes", &FsDriveInfo::total_bytes),
            core::field("availableBytes", &FsDriveInfo::available_bytes),
            core::field("isRemovable", &FsDriveInfo::is_removable),
        };
    }
};

// The root of a mount path: trimmed; "X:" forms become "X:\"; a text ending in "/" or "\" stays;
// anything else gets "/" appended (so "" gives "/").
std::string normalize_drive_root(std::string_view text);

// The letter of a root: "" for ""; "X:" for a root of that form; otherwise the root without its
// trailing separators, or "/" when nothing else is left.
std::string drive_letter_of(std::string_view root);

// A root that can name a drive: an "X:" form or an absolute path.
bool is_drive_root(std::string_view root);

// One drive per volume, sorted by `letter` in byte order (stable). Of the mounts of one volume the
// first that mounts the whole file system is taken, else the first.
std::vector<FsDriveInfo> list_drives(const std::vector<platform::DiskRecord>& records);

// The drive holding `path`: the mount whose root is the longest prefix of the path (or whose mount
// point is the path itself), answered as the drive list_drives gives for its volume; of equal
// lengths the first mount wins. Compared byte for byte: paths here are case-sensitive.
std::optional<FsDriveInfo> drive_for_path(std::string_view path, const std::vector<platform::DiskRecord>& records);

} // namespace zorva::files
