#include "files/file_operations.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/base64.h"
#include "core/descriptor.h"
#include "core/files.h"
#include "core/io_error.h"
#include "core/paths.h"
#include "core/sha256.h"
#include "core/unicode.h"
#include "files/paths.h"

namespace zorva::files {

namespace {

    core::Result<void> create_parent(const std::string& path)
    {
        std::string parent = parent_of(path);
        if (parent.empty())
            return core::success();
        return core::create_directories(parent);
    }

    // The contents, permission bits and times of the file `from` (links followed) into a new file or
    // over an existing one at `to`. A folder fails as "Is a directory" before anything is created.
    core::Result<void> copy_file(const std::string& from, const std::string& to)
    {
        if (has_nul(from) || has_nul(to))
            return core::fail_text(std::string(kNulInPathText));
        // Non-blocking, so that a named pipe met in a tree cannot hold the copy forever.
        core::FileDescriptor source(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!source.is_open())
            return core::os_error(errno);
        struct stat info { };
        if (::fstat(source.get(), &info) != 0)
            return core::os_error(errno);
        if (S_ISDIR(info.st_mode))
            return core::os_error(EISDIR);
        // A pipe or a device has no end to copy up to.
        if (!S_ISREG(info.st_mode))
            return core::fail_text(std::string(kNotARegularFileText));
        core::FileDescriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777));
        if (!target.is_open())
            return core::os_error(errno);
        std::vector<char> buffer(1 << 16);
        for (;;) {
            ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return core::os_error(errno);
            }
            if (got == 0)
                break;
            TRY(core::write_all(target.get(), std::string_view(buffer.data(), static_cast<std::size_t>(got))));
        }
        // An existing target keeps its own mode under O_CREAT; the copy takes the source's, and
        // its modification time, as a file copy on the desktop does.
        ::fchmod(target.get(), info.st_mode & 0777);
        const struct timespec times[2] = { info.st_atim, info.st_mtim };
        ::futimens(target.get(), times);
        if (target.close() != 0)
            return core::os_error(errno);
        return core::success();
    }

    core::Result<void> remove_tree(const std::string& path)
    {
        std::error_code error;
        // remove_all removes a link as a link and never enters it.
        std::filesystem::remove_all(path, error);
        if (error)
            return core::os_error(error);
        return core::success();
    }

    core::Result<void> remove_file(const std::string& path)
    {
        if (::unlink(path.c_str()) != 0)
            return core::os_error(errno);
        return core::success();
    }

    // `path` made absolute with its links resolved as far as it exists; the rest is appended as
    // written, with "." and ".." worked out.
    std::filesystem::path resolved(const std::string& path)
    {
        std::error_code error;
        auto absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
        return error ? std::filesystem::path(path).lexically_normal() : absolute.lexically_normal();
    }

    bool is_inside_or_same(const std::filesystem::path& inner, const std::filesystem::path& outer)
    {
        auto inner_part = inner.begin();
        for (auto outer_part = outer.begin(); outer_part != outer.end(); ++outer_part, ++inner_part) {
            if (outer_part->empty())
                continue; // the empty last element of a path ending in "/"
            if (inner_part == inner.end() || *inner_part != *outer_part)
                return false;
        }
        return true;
    }

    struct WalkItem {
        std::string source;
        std::string relative; // "" for the walk's root
    };

    // The names in a folder in the order the system lists them; empty when it cannot be listed.
    std::vector<std::string> list_names(const std::string& folder)
    {
        std::vector<std::string> names;
        (void)core::for_each_entry(folder, [&](const core::FolderEntry& entry) { names.emplace_back(entry.name); });
        return names;
    }

} // namespace

core::Result<std::string> read_file(const std::string& path)
{
    if (!core::is_file(path))
        return core::fail_text("Path is not a file");
    return core::read_file_text(path);
}

core::Result<std::string> read_file_base64(const std::string& path)
{
    if (!core::is_file(path))
        return core::fail_text("Path is not a file");
    auto bytes = TRY(core::read_file_bytes(path));
    return core::encode_base64(bytes);
}

core::Result<void> write_text_file(const std::string& path, const std::string& contents)
{
    if (has_nul(path))
        return core::fail_text(std::string(kNulInPathText));
    TRY(create_parent(path));
    return core::write_file_atomic(path, contents);
}

std::string file_version(std::string_view bytes)
{
    return "sha256:" + core::sha256_hex(bytes);
}

core::Result<ConditionalWrite> write_text_file_if_unchanged(
    const std::string& path, const std::string& expected_version, const std::string& contents)
{
    if (has_nul(path))
        return core::fail_text(std::string(kNulInPathText));
    if (core::path_exists(path) && !core::is_file(path))
        return core::fail_text("Path is not a file");
    ConditionalWrite answer;
    auto written
        = TRY(core::write_file_atomic_if(path, contents, [&](const std::optional<std::string>& current) {
              if (current && file_version(*current) == expected_version)
                  return true;
              if (current) {
                  answer.version = file_version(*current);
                  answer.content = *current;
              }
              return false;
          }));
    if (written) {
        answer.written = true;
        answer.version = file_version(contents);
        answer.content.reset();
        return answer;
    }
    // The text stored now goes to the page, which reads only UTF-8 (as fs_read_file answers).
    if (answer.content && !core::is_valid_utf8(*answer.content))
        return core::fail_text(std::string(core::kInvalidUtf8Text));
    return answer;
}

core::Result<void> remove_path(const std::string& path)
{
    if (!core::path_exists(path))
        return core::fail_text("Path does not exist");
    struct stat link_info { };
    if (::lstat(path.c_str(), &link_info) != 0)
        return core::os_error(errno);
    if (S_ISDIR(link_info.st_mode))
        return remove_tree(path);
    return remove_file(path);
}

core::Result<void> copy_path_recursive(const std::string& from, const std::string& to)
{
    if (is_inside_or_same(resolved(to), resolved(from)))
        return core::fail_text(std::string(kCopyIntoItselfText));
    TRY(core::create_directories(to));

    // Depth first, each folder before its contents, in listing order; an explicit stack so that a
    // deep tree cannot exhaust the thread's stack.
    std::vector<WalkItem> stack { { from, "" } };
    while (!stack.empty()) {
        WalkItem item = std::move(stack.back());
        stack.pop_back();
        std::string place = item.relative.empty() ? join_path(to, "") : join_path(to, item.relative);
        struct stat info { };
        if (::lstat(item.source.c_str(), &info) != 0)
            continue; // an entry the walk cannot read is left out
        bool real_folder = S_ISDIR(info.st_mode);
        // The walk enters the root even when it is a link to a folder, and no link below it.
        bool enter = real_folder || (item.relative.empty() && core::is_folder(item.source));
        if (real_folder) {
            TRY(core::create_directories(place));
        } else {
            TRY(create_parent(place));
            TRY(copy_file(item.source, place));
        }
        if (!enter)
            continue;
        auto names = list_names(item.source);
        for (auto name = names.rbegin(); name != names.rend(); ++name)
            stack.push_back({ join_path(item.source, *name),
                item.relative.empty() ? *name : join_path(item.relative, *name) });
    }
    return core::success();
}

core::Result<void> copy_path(const std::string& from, const std::string& to)
{
    if (!core::path_exists(from))
        return core::fail_text("Source does not exist");
    if (core::path_exists(to))
        return core::fail_text("Destination already exists");
    if (core::is_file(from)) {
        TRY(create_parent(to));
        return copy_file(from, to);
    }
    if (core::is_folder(from))
        return copy_path_recursive(from, to);
    return core::fail_text("Unknown source type");
}

int system_rename(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

core::Result<void> move_path(const std::string& from, const std::string& to, const RenameFunction& rename)
{
    if (!core::path_exists(from))
        return core::fail_text("Source does not exist");
    if (core::path_exists(to))
        return core::fail_text("Destination already exists");
    if (has_nul(to))
        return core::fail_text(std::string(kNulInPathText));
    TRY(create_parent(to));
    int code = rename(from, to);
    if (code == 0)
        return core::success();
    if (code != EXDEV)
        return core::os_error(code);
    // Source and destination lie on different file systems.
    if (core::is_file(from)) {
        TRY(copy_file(from, to));
        return remove_file(from);
    }
    if (core::is_folder(from)) {
        TRY(copy_path_recursive(from, to));
        return remove_tree(from);
    }
    return core::os_error(code);
}

} // namespace zorva::files
