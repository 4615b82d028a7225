#pragma once

// Small POSIX helpers shared by the product and conversation commands. Failures answer the OS
// error's display text of the call that failed.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths.h"
#include "core/result.h"

namespace zorva::products {

// The names of a folder's entries in the order the file system gives them, without "." and "..".
core::Result<std::vector<std::string>> list_folder(const std::filesystem::path& folder);

// The part of a file name after its last ".", and the part before it. A name without a dot, or whose
// only dot is its first character, has no extension.
struct NameParts {
    std::string_view stem;
    std::string_view extension;
    bool has_extension = false;
};
NameParts split_name(std::string_view name);

// Renames in one step without replacing anything already at `to`: a plain rename would silently
// replace an empty folder that appeared there after the caller looked.
core::Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// rename(2): an existing file at `to` is replaced.
core::Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace zorva::products
