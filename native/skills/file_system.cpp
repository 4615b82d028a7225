#include "skills/file_system.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/descriptor.h"
#include "core/files.h"
#include "core/io_error.h"
#include "core/unicode.h"

namespace zorva::skills {

namespace fs = std::filesystem;
using core::Result;

namespace {


// Opens without blocking on a FIFO, then insists on a regular file.
Result<int> open_regular(const fs::path& path, struct stat& info)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return core::os_error(errno);
    if (::fstat(fd, &info) != 0) {
        int code = errno;
        ::close(fd);
        return core::os_error(code);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return core::os_error(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}


} // namespace

Result<std::string> read_regular_file(const fs::path& path, std::uint64_t max_size)
{
    struct stat info { };
    core::FileDescriptor file(TRY(open_regular(path, info)));
    if (static_cast<std::uint64_t>(info.st_size) > max_size)
        return core::os_error(EFBIG);
    std::string content;
    if (info.st_size > 0)
        content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return core::os_error(errno);
        }
        if (count == 0)
            break;
        // A file that grows while it is read is held to the same bound.
        if (content.size() + static_cast<std::size_t>(count) > max_size)
            return core::os_error(EFBIG);
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return content;
}

Result<std::string> read_regular_text(const fs::path& path, std::uint64_t max_size)
{
    auto content = TRY(read_regular_file(path, max_size));
    if (!core::is_valid_utf8(content))
        return core::fail_text(std::string(core::kInvalidUtf8Text));
    return content;
}

std::uint64_t folder_size(const fs::path& folder, const fs::path& except)
{
    std::uint64_t total = 0;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, error);
    for (auto end = fs::recursive_directory_iterator(); !error && walk != end; walk.increment(error)) {
        struct stat info { };
        if (::lstat(walk->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || walk->path() == except)
            continue;
        total += static_cast<std::uint64_t>(info.st_size);
    }
    return total;
}

Result<void> remove_recursive(const fs::path& path)
{
    std::error_code error;
    fs::remove_all(path, error);
    if (error)
        return core::os_error(error);
    return core::success();
}

Result<void> copy_regular_file(const fs::path& source, const fs::path& target)
{
    struct stat info { };
    core::FileDescriptor in(TRY(open_regular(source, info)));
    core::FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777));
    if (out.get() < 0)
        return core::os_error(errno);
    // copy_file_range keeps the bytes in the kernel; plain reads and writes where it is refused.
    bool kernel_copy = true;
    for (;;) {
        if (kernel_copy) {
            ssize_t copied = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
            if (copied > 0)
                continue;
            if (copied == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
                return core::os_error(errno);
            kernel_copy = false;
        }
        char buffer[65536];
        ssize_t count = ::read(in.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return core::os_error(errno);
        }
        if (count == 0)
            break;
        TRY(core::write_all(out.get(), std::string_view(buffer, static_cast<std::size_t>(count))));
    }
    return core::success();
}

Result<void> copy_folder_recursive(const fs::path& source, const fs::path& target)
{
    TRY(core::create_directories(target));
    std::error_code error;
    fs::directory_iterator listing(source, error);
    if (error)
        return core::os_error(error);
    for (auto end = fs::directory_iterator(); listing != end; listing.increment(error)) {
        if (error)
            return core::os_error(error);
        const fs::path& path = listing->path();
        fs::path child = target / path.filename();
        struct stat info { };
        if (::lstat(path.c_str(), &info) != 0)
            return core::os_error(errno);
        if (S_ISDIR(info.st_mode)) {
            TRY(copy_folder_recursive(path, child));
            continue;
        }
        // A link is neither followed nor copied, as the importer creates none: a skill's copy holds
        // only what lies in the skill folder itself. FIFOs, devices and sockets hold no content.
        if (!S_ISREG(info.st_mode))
            continue;
        TRY(copy_regular_file(path, child));
    }
    if (error)
        return core::os_error(error);
    return core::success();
}

Result<PassingFolder> PassingFolder::create(const fs::path& parent, std::string_view prefix)
{
    std::string pattern = (parent / fmt::format("{}XXXXXX", prefix)).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return core::os_error(errno);
    return PassingFolder(fs::path(pattern));
}

PassingFolder::PassingFolder(PassingFolder&& other) noexcept
    : m_path(std::move(other.m_path))
{
    other.m_path.clear();
}

PassingFolder::~PassingFolder()
{
    if (m_path.empty())
        return;
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

fs::path temporary_folder()
{
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    if (error || folder.empty())
        return "/tmp";
    return folder;
}

void remove_stale_passing_folders(const fs::path& skills)
{
    // A passing folder of a process that still runs may be in use, however old it is.
    auto process_gone = [](std::string_view rest) {
        int pid = 0;
        auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (error != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '_' || pid <= 0)
            return false;
        return pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH);
    };
    fs::path temporary = temporary_folder();
    for (std::string_view prefix : { kImportPassingPrefix, kExportPassingPrefix }) {
        core::remove_stale_temporaries(temporary, prefix, core::kStaleTemporaryAge,
            [&](std::string_view name) { return process_gone(name.substr(prefix.size())); });
    }
    core::remove_stale_temporaries(skills);
}

} // namespace zorva::skills
