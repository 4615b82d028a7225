#include "products/file_system.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/io_error.h"
#include "core/unicode.h"

namespace zorva::products {

namespace fs = std::filesystem;

core::Result<std::vector<std::string>> list_folder(const fs::path& folder)
{
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return core::os_error(errno);
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(directory);
        if (!entry) {
            int code = errno;
            ::closedir(directory);
            if (code != 0)
                return core::os_error(code);
            return names;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        names.emplace_back(name);
    }
}

std::string path_text(const fs::path& path)
{
    return core::lossy_utf8(path.native());
}

NameParts split_name(std::string_view name)
{
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return { name, {}, false };
    return { name.substr(0, dot), name.substr(dot + 1), true };
}

core::Result<void> rename_no_replace(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return core::success();
    int code = errno;
    // Some file systems do not know the flag; the caller has checked the target already.
    if (code == EINVAL || code == ENOSYS)
        return rename_path(from, to);
    return core::os_error(code);
}

core::Result<void> rename_path(const fs::path& from, const fs::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return core::os_error(errno);
    return core::success();
}

} // namespace zorva::products
