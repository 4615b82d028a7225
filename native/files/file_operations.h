#pragma once

#include <functional>
#include <string>

#include "core/result.h"

namespace zorva::files {

// fs_read_file: the whole file, which must be UTF-8.
core::Result<std::string> read_file(const std::string& path);
// fs_read_file_base64: the whole file in standard Base64 with padding.
core::Result<std::string> read_file_base64(const std::string& path);
// fs_write_text_file: creates the missing parent folders, then replaces the file with `contents`.
core::Result<void> write_text_file(const std::string& path, const std::string& contents);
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
