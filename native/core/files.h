#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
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

// Every temporary file or folder this program makes beside its target begins with this, so that
// what a crash leaves behind is recognised as ours and nothing else is ever taken for it.
inline constexpr std::string_view kTemporaryPrefix = ".zorva-tmp-";
// The random part that mkstemp and mkdtemp put after a prefix: this many letters and digits.
inline constexpr std::size_t kTemporaryRandomLength = 6;

// How long a temporary entry must have been left unchanged before it counts as a crash's
// leftover: far longer than any write or staged copy takes, a stalled one included.
inline constexpr std::chrono::seconds kStaleTemporaryAge { 3600 };

// What mkstemp and mkdtemp are given for a temporary named `prefix` and that random part.
std::string temporary_template(std::string_view prefix = kTemporaryPrefix);

// `name` is `prefix` followed by exactly `length` ASCII letters and digits, and nothing else.
bool is_temporary_name(std::string_view name, std::string_view prefix = kTemporaryPrefix,
    std::size_t length = kTemporaryRandomLength);

// Removes from `folder` the temporary files that write_file_atomic left there when it was cut
// short: regular files named exactly as it names them, of this user, with no other link, unchanged
// for longer than kStaleTemporaryAge, and not locked by a writer (each writer locks its temporary
// while it writes). Never a folder or a link, and nothing when `folder` itself is a link. Failures
// are passed over, since a leftover that stays does no harm beyond its space.
void remove_stale_temporaries(const std::filesystem::path& folder);

// Removes from `folder` the folders a crash left part-made: each direct entry that `is_ours`
// accepts by name, that is a folder of this user (not a link) and in which nothing, at any depth,
// changed within `age`; links inside are removed, never followed. Nothing when `folder` itself is
// a link; failures are passed over.
void remove_stale_temporary_folders(const std::filesystem::path& folder,
    const std::function<bool(std::string_view)>& is_ours, std::chrono::seconds age = kStaleTemporaryAge);

// Kind tests, links followed: a dangling link is missing, and a path whose metadata cannot be read is
// neither a file nor a folder. A path holding a NUL character names nothing (the system would read
// it only up to the NUL, so another path).
bool path_exists(const std::filesystem::path& path);
bool is_folder(const std::filesystem::path& path);
// A regular file.
bool is_file(const std::filesystem::path& path);
// Anything at the path itself, links not followed: a dangling link counts.
bool exists_no_follow(const std::filesystem::path& path);

// `path` with every link resolved; components that do not exist are taken as they stand.
// The result is absolute and free of "." and "..".
Result<std::filesystem::path> resolve_links(const std::filesystem::path& path);

// `path` (already resolved) is `base` or lies beneath it.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& base);

// Both paths with their links resolved, `full` is `base` or lies beneath it: the check that keeps a
// link already placed inside a folder from leading a command out of it.
Result<bool> resolves_within(const std::filesystem::path& full, const std::filesystem::path& base);

// Creates the folder and its missing parents; a folder already there is success. Call it as
// core::create_directories: a path argument also finds std::filesystem::create_directories.
Result<void> create_directories(const std::filesystem::path& path);

} // namespace zorva::core
