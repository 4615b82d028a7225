#include "core/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "core/descriptor.h"
#include "core/io_error.h"
#include "core/paths.h"
#include "core/temporaries.h"
#include "core/unicode.h"

namespace zorva::core {

namespace fs = std::filesystem;

namespace {

// The mode a plain create would give a new file: 0666 less the umask. The umask is read from
// /proc because umask() can only be read by changing it, which races with other threads.
mode_t default_file_mode()
{
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

} // namespace

Result<std::string> read_file_bytes(const std::filesystem::path& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return os_error(errno);
    return read_to_end(file.get());
}

Result<std::string> read_file_text(const std::filesystem::path& path)
{
    auto content = TRY(read_file_bytes(path));
    if (!is_valid_utf8(content))
        return fail_text(std::string(kInvalidUtf8Text));
    return content;
}

Result<std::optional<std::string>> read_file_text_if_exists(const std::filesystem::path& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return std::optional<std::string>();
    auto content = TRY(read_file_text(path));
    return std::optional<std::string>(std::move(content));
}

namespace {

// The file a write replaces: renaming over a link would replace the link itself, so a link's
// target is written instead.
std::filesystem::path write_target(const std::filesystem::path& path)
{
    struct stat link_info { };
    if (::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
        std::error_code error;
        auto resolved = std::filesystem::weakly_canonical(path, error);
        if (!error)
            return resolved;
    }
    return path;
}

// The temporary file and the rename, under whatever lock the caller holds.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes)
{
    // Replacing the file by rename only needs a writable folder; a file the user may not write
    // must still refuse the write, as writing it in place would.
    if (::faccessat(AT_FDCWD, target.c_str(), F_OK, 0) == 0
        && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return os_error(errno);

    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::string temporary = (folder / temporary_template()).string();

    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return os_error(errno);
    FileDescriptor file(fd);
    // Held until the descriptor closes after the rename: the sweep of stale temporaries passes
    // over a locked one, however long this write stalls.
    (void)::flock(file.get(), LOCK_EX | LOCK_NB);
    auto discard = [&](int code) {
        ::unlink(temporary.c_str());
        return os_error(code);
    };

    struct stat existing { };
    mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : default_file_mode();
    if (::fchmod(file.get(), mode) != 0)
        return discard(errno);

    if (auto written = write_all(file.get(), bytes); !written.ok()) {
        ::unlink(temporary.c_str());
        return written;
    }
    if (::fsync(file.get()) != 0)
        return discard(errno);
    if (file.close() != 0)
        return discard(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return discard(errno);

    // Make the rename itself durable; a folder that cannot be synced still holds the new file.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
    return success();
}

// flock has no time limit: a holder that never lets go is polled for, with waits growing to 20 ms.
Result<void> take_lock(int fd, std::chrono::steady_clock::time_point deadline)
{
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return success();
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return os_error(errno);
        if (std::chrono::steady_clock::now() >= deadline)
            return os_error(EWOULDBLOCK);
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
}

} // namespace

Result<std::optional<FileDescriptor>> lock_file(
    const std::filesystem::path& path, std::chrono::milliseconds wait)
{
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Non-blocking, so that a named pipe at the path cannot hold the open.
        FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!file.is_open()) {
            if (errno == ENOENT)
                return std::optional<FileDescriptor>();
            return os_error(errno);
        }
        TRY(take_lock(file.get(), deadline));
        struct stat locked { };
        struct stat there { };
        if (::fstat(file.get(), &locked) != 0)
            return os_error(errno);
        if (::stat(path.c_str(), &there) != 0) {
            if (errno == ENOENT)
                return std::optional<FileDescriptor>(); // removed while this waited
            return os_error(errno);
        }
        if (locked.st_dev == there.st_dev && locked.st_ino == there.st_ino)
            return std::optional<FileDescriptor>(std::move(file));
        // Replaced by rename while this waited: the lock held is the old file's.
    }
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes)
{
    auto target = write_target(path);
    // Held through the rename. A file that cannot be locked (one this process may not read, or one
    // a foreign holder keeps past the wait) is still replaced: the lock orders the writers that take
    // it, and refusing the write would lose it.
    auto lock = lock_file(target);
    return replace_file(target, bytes);
}

Result<bool> write_file_atomic_if(
    const std::filesystem::path& path, std::string_view bytes, const WriteDecision& decide)
{
    auto target = write_target(path);
    auto lock = TRY(lock_file(target));
    std::optional<std::string> current;
    // Read through the locked descriptor, which is the file at the path now.
    if (lock)
        current = TRY(read_to_end(lock->get()));
    if (!decide(current))
        return false;
    TRY(replace_file(target, bytes));
    return true;
}

Result<void> create_directories(const std::filesystem::path& path)
{
    if (path.empty())
        return success();
    if (::mkdir(path.c_str(), 0777) == 0)
        return success();
    int code = errno;
    if (code != ENOENT) {
        if (is_folder(path))
            return success();
        return os_error(code);
    }
    std::filesystem::path parent = path.parent_path();
    if (parent.empty() || parent == path)
        return os_error(code);
    TRY(core::create_directories(parent));
    if (::mkdir(path.c_str(), 0777) == 0 || is_folder(path))
        return success();
    return os_error(errno);
}

} // namespace zorva::core
