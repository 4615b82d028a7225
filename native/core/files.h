#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/descriptor.h"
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
// file is removed and the target is untouched. The replace happens under the existing file's lock
// (lock_file), so it never lands between another writer's compare and write (write_file_atomic_if);
// a file that cannot be locked (unreadable to this process, or held past the wait) is replaced
// without it.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// What write_file_atomic_if's `decide` is given: the file's bytes now, or nullopt when no file is
// at the path. It answers whether the write goes ahead.
using WriteDecision = std::function<bool(const std::optional<std::string>& current)>;

// write_file_atomic, but only when `decide` accepts the current bytes, read under the file's lock and
// with the lock held through the rename: no writer that takes the lock can change the file between
// the read and the write. Answers whether it wrote. A file missing from the path is shown to
// `decide` as nullopt and, when accepted, made as write_file_atomic makes one (unlocked: there is
// nothing to lock). Fails with the OS error of the open, the lock or the read, or as write_file_atomic.
Result<bool> write_file_atomic_if(
    const std::filesystem::path& path, std::string_view bytes, const WriteDecision& decide);

// How long lock_file waits for another holder before it gives up: our own writers hold the lock for
// one write, so only a foreign holder that never lets go is waited for this long.
inline constexpr std::chrono::seconds kFileLockWait { 10 };

// Opens the file at `path` (links followed) and takes its exclusive lock (flock), held until the
// descriptor closes. Writers replace a file by rename, so a waiter may be given the lock of a file
// that is no longer at the path; it then opens the path again, until the file it locked is the one
// there. nullopt when no file is at the path. Fails with the OS error of the open or the lock, or
// "Resource temporarily unavailable (os error 11)" when another holder keeps it past `wait`.
Result<std::optional<FileDescriptor>> lock_file(
    const std::filesystem::path& path, std::chrono::milliseconds wait = kFileLockWait);

// Creates the folder and its missing parents; a folder already there is success. Call it as
// core::create_directories: a path argument also finds std::filesystem::create_directories.
Result<void> create_directories(const std::filesystem::path& path);

} // namespace zorva::core
