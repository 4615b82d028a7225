#include "products/file_system.h"

#include <cerrno>
#include <cstdio>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/io_error.h"
#include "core/unicode.h"

namespace zorva::products {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0;
}

bool is_folder(const fs::path& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_file(const fs::path& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

core::Result<std::vector<std::string>> list_folder(const fs::path& folder)
{
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return core::fail_text(core::io_error_to_string(errno));
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(directory);
        if (!entry) {
            int code = errno;
            ::closedir(directory);
            if (code != 0)
                return core::fail_text(core::io_error_to_string(code));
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
    return core::fail_text(core::io_error_to_string(code));
}

core::Result<void> rename_path(const fs::path& from, const fs::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return core::fail_text(core::io_error_to_string(errno));
    return core::success();
}

core::Result<fs::path> resolve_links(const fs::path& path)
{
    fs::path absolute = path;
    if (!absolute.is_absolute()) {
        std::error_code error;
        auto current = fs::current_path(error);
        if (error)
            return core::fail_text(core::io_error_to_string(error.value()));
        absolute = current / path;
    }
    std::deque<std::string> pending;
    for (const auto& part : absolute.relative_path())
        pending.push_back(part.native());

    fs::path current = "/";
    int links = 0;
    bool missing = false; // past a component that does not exist: the rest is taken as text
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            current = current.parent_path();
            continue;
        }
        fs::path candidate = current / part;
        if (missing) {
            current = candidate;
            continue;
        }
        struct stat info { };
        if (::lstat(candidate.c_str(), &info) != 0) {
            missing = true;
            current = candidate;
            continue;
        }
        if (!S_ISLNK(info.st_mode)) {
            current = candidate;
            continue;
        }
        if (++links > 40)
            return core::fail_text(core::io_error_to_string(ELOOP));
        std::error_code error;
        fs::path target = fs::read_symlink(candidate, error);
        if (error)
            return core::fail_text(core::io_error_to_string(error.value()));
        std::vector<std::string> parts;
        for (const auto& piece : target.relative_path())
            parts.push_back(piece.native());
        pending.insert(pending.begin(), parts.begin(), parts.end());
        if (target.is_absolute())
            current = "/";
    }
    return current;
}

bool is_within(const fs::path& path, const fs::path& base)
{
    auto inside = path.begin();
    for (const auto& part : base) {
        if (part.empty())
            continue; // a trailing separator of the base
        if (inside == path.end() || *inside != part)
            return false;
        ++inside;
    }
    return true;
}

} // namespace zorva::products
