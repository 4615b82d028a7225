#include "files/paths.h"

#include <filesystem>
#include <sys/stat.h>

namespace zorva::files {

namespace {
    bool stat_of(const std::string& path, struct stat& info)
    {
        return !has_nul(path) && ::stat(path.c_str(), &info) == 0;
    }
}

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

bool path_exists(const std::string& path)
{
    struct stat info { };
    return stat_of(path, info);
}

bool is_folder(const std::string& path)
{
    struct stat info { };
    return stat_of(path, info) && S_ISDIR(info.st_mode);
}

bool is_file(const std::string& path)
{
    struct stat info { };
    return stat_of(path, info) && S_ISREG(info.st_mode);
}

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
    if (!joined.empty() && joined.back() != '/')
        joined.push_back('/');
    joined.append(name);
    return joined;
}

} // namespace zorva::files
