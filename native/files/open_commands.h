#pragma once

#include <string>

#include "core/result.h"

namespace zorva::files {

// fs_open_url: web and mail addresses go to the program named by BROWSER when that is set, else,
// like every other text, to the desktop's default handler; when that fails the second launcher is
// tried and waited for. Fails only for an empty address or when the second launcher cannot start.
core::Result<void> open_url(const std::string& url);

// fs_open_path: an existing file, with its default application.
core::Result<void> open_path(const std::string& path);

// fs_open_path_with: an existing file in the program `executable_path` (trimmed; a name without a
// separator is looked up on PATH), not waited for.
core::Result<void> open_path_with(const std::string& path, const std::string& executable_path);

} // namespace zorva::files
