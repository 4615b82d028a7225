#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zorva::core {

// Whole-file helpers. Failures answer io_error_to_string of the failing call.

// The whole file as bytes.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// The whole file, which must be UTF-8 ("stream did not contain valid UTF-8" otherwise). A byte-order
// mark is kept.
Result<std::string> read_file_text(const std::filesystem::path& path);

// nullopt when the path's metadata cannot be read (links followed: a dangling link is missing);
// otherwise read_file_text.
Result<std::optional<std::string>> read_file_text_if_exists(const std::filesystem::path& path);

// Replaces the file's content with `bytes` so that a crash leaves either the old or the new content:
// the bytes go to a temporary file in the same folder, are synced, and the temporary file is renamed
// over the target. An existing file keeps its permission bits, and one this process may not write
// is refused as an in-place write would be; a link is followed and its target replaced. The new file
// is a new inode: other hard links to the old one keep the old content. On failure the temporary
// file is removed and the target is untouched.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Creates the folder and its missing parents; a folder already there is success. Call it as
// core::create_directories: a path argument also finds std::filesystem::create_directories.
Result<void> create_directories(const std::filesystem::path& path);

} // namespace zorva::core
