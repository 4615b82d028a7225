#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace zorva::core {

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

// A path as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

} // namespace zorva::core
