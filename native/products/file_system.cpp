/*
 * Lists folders, splits file names and renames paths for the product code, turning a failed system
 * call into a result built from its errno. The rename that refuses to replace falls back to the
 * plain one where its flag is not supported.
 */
#include "products/file_system.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/descriptor.h"
#include "core/io_error.h"
#include "core/unicode.h"

namespace zorva::products {

namespace fs = std::filesystem;

core::Result<std::vector<std::string>> list_folder(const fs::path& folder)
{
    std::vector<std::string> names;
    TRY(core::for_each_entry(folder, [&](const core::FolderEntry& entry) { names.emplace_back(entry.name); }));
    return names;
}

NameParts split_name(std::string_view name)
{
    // The parts are views into the argument, which must outlive them. "a.tar.gz" gives "a.tar" and
    // "gz"; "notes." has an extension, an empty one.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return { name, {}, false };
    return { name.substr(0, dot), name.substr(dot + 1), true };
}

core::Result<void> rename_no_replace(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return core::success();
    // Kept at once, because a later call may overwrite errno.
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
