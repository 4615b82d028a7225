/*
 * Takes paths apart and joins them purely as text, without asking the file system, so the paths
 * need not exist.
 */
#include "files/paths.h"

#include <filesystem>

namespace zorva::files {

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::string parent_of(const std::string& path)
{
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // "/" is its own parent and needs no creating.
    if (parent == std::filesystem::path(path))
        return {};
    return parent.string();
}

std::string join_path(std::string_view folder, std::string_view name)
{
    std::string joined(folder);
    // An empty folder gets no "/", since "" and "x" would otherwise become the absolute path "/x".
    if (!joined.empty() && joined.back() != '/')
        joined.push_back('/');
    joined.append(name);
    return joined;
}

} // namespace zorva::files
