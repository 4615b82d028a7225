#pragma once

// Path helpers shared by the file commands.

#include <string>
#include <string_view>

namespace zorva::files {

// The text for a path holding a NUL character where something is to be created or written.
inline constexpr std::string_view kNulInPathText = "strings passed to WinAPI cannot contain NULs";

bool has_nul(std::string_view path);

// The folder of `path` when it has a non-empty one ("a/b" gives "a", "b" and "/" give "").
std::string parent_of(const std::string& path);

// `folder` and `name` with one "/" between them, unless `folder` ends in "/" already.
std::string join_path(std::string_view folder, std::string_view name);

} // namespace zorva::files
