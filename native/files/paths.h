#pragma once

// Existence and kind tests shared by the file commands. They read the path's metadata following
// links: a link whose target is missing is missing, and a path whose metadata cannot be read is
// neither a file nor a folder. A path holding a NUL character names nothing.

#include <string>
#include <string_view>

namespace zorva::files {

// The text for a path holding a NUL character where something is to be created or written.
inline constexpr std::string_view kNulInPathText = "strings passed to WinAPI cannot contain NULs";

bool has_nul(std::string_view path);
bool path_exists(const std::string& path);
bool is_folder(const std::string& path);
bool is_file(const std::string& path);

// The folder of `path` when it has a non-empty one ("a/b" gives "a", "b" and "/" give "").
std::string parent_of(const std::string& path);

// `folder` and `name` with one "/" between them, unless `folder` ends in "/" already.
std::string join_path(std::string_view folder, std::string_view name);

} // namespace zorva::files
