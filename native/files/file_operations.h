#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace zorva::files {

// fs_read_file: the whole file, which must be UTF-8.
core::Result<std::string> read_file(const std::string& path);
// fs_read_file_base64: the whole file in standard Base64 with padding.
core::Result<std::string> read_file_base64(const std::string& path);
// fs_write_text_file: creates the missing parent folders, then replaces the file with `contents`.
core::Result<void> write_text_file(const std::string& path, const std::string& contents);
// A text file's version as the page names it: "sha256:" and the SHA-256 of its bytes in hex.
std::string file_version(std::string_view bytes);

// What fs_write_text_file_if_unchanged answers: written, with the version of the text written; or
// refused, with the text stored now and its version, both null when no file is at the path.
struct ConditionalWrite {
    bool written = false;
    std::optional<std::string> version;
    std::optional<std::string> content;

    static constexpr std::string_view json_name = "ConditionalWrite";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("written", &ConditionalWrite::written),
            core::field("version", &ConditionalWrite::version),
            core::field("content", &ConditionalWrite::content),
        };
    }
};

// fs_write_text_file_if_unchanged: replaces the file with `contents` only while its bytes are still
// those of `expected_version` (file_version), comparing and replacing under the file's lock
// (core::write_file_atomic_if), so that no writer taking the lock, in this process or another,
// lands between the two. A file gone from the path is refused, never made again. Fails as
// fs_read_file does for what is there instead of a text file.
core::Result<ConditionalWrite> write_text_file_if_unchanged(
    const std::string& path, const std::string& expected_version, const std::string& contents);
// fs_remove_path: a folder with everything beneath it (links are removed, never entered), else
// the file or link.
core::Result<void> remove_path(const std::string& path);
// fs_copy_path.
core::Result<void> copy_path(const std::string& from, const std::string& to);

// The rename step of a move: 0 or the errno of the failure.
using RenameFunction = std::function<int(const std::string& from, const std::string& to)>;
int system_rename(const std::string& from, const std::string& to);

// fs_move_path: a rename, or, across file systems (EXDEV), a copy followed by removing the source.
core::Result<void> move_path(const std::string& from, const std::string& to,
    const RenameFunction& rename = system_rename);

// Copies the tree under the folder `from` to `to`, which it creates. Entries the walk cannot read
// are left out without an error; the first failure to create or copy ends it, leaving what was
// copied. Refuses a `to` inside `from`, where the walk would meet its own copy.
core::Result<void> copy_path_recursive(const std::string& from, const std::string& to);

// The failure of copying a named pipe, a device or a socket met in a tree.
inline constexpr std::string_view kNotARegularFileText = "the source path is not an existing regular file";

// The refusal text of copy_path_recursive for a destination inside the source.
inline constexpr std::string_view kCopyIntoItselfText = "Cannot copy a folder into itself";

} // namespace zorva::files
