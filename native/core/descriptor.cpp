/*
 * Owns POSIX descriptors and directory streams, and moves bytes through descriptors in loops that
 * carry on after short transfers and interruptions. Both ways to open a listing go through
 * list_owned, which either passes the descriptor on to the stream or closes it. next is a thin
 * layer over next_entry, so the two advance the same stream and a name from one is outdated by a
 * call to the other. write_all and read_to_end move the descriptor's own position, while read_at
 * leaves it alone.
 */
#include "core/descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/io_error.h"

namespace zorva::core {

void FileDescriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int FileDescriptor::close()
{
    int result = ::close(m_fd);
    // Cleared even when the close failed: Linux frees the number anyway, and a second close from
    // the destructor could hit a descriptor another thread has opened since.
    m_fd = -1;
    return result;
}

namespace {
// A listing of `folder`, a descriptor just made (a negative one failed with errno), which the
// listing then owns; closed when no listing can be made of it.
Result<DIR*> list_owned(int folder)
{
    if (folder < 0)
        return os_error(errno);
    DIR* handle = ::fdopendir(folder);
    if (!handle) {
        // Saved first, since the close below may overwrite errno.
        int code = errno;
        ::close(folder);
        return os_error(code);
    }
    return handle;
}
}

Result<FolderListing> FolderListing::open(int folder)
{
    DIR* handle = TRY(list_owned(::dup(folder)));
    // The duplicate shares the folder's read position: start from the first entry however far
    // an earlier listing of the same descriptor went.
    ::rewinddir(handle);
    return FolderListing(handle);
}

Result<FolderListing> FolderListing::open(const std::filesystem::path& path)
{
    return FolderListing(TRY(list_owned(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))));
}

FolderListing::FolderListing(FolderListing&& other) noexcept
    : m_handle(other.m_handle)
{
    // The moved-from listing's destructor then finds nothing to close, so the stream is closed
    // once.
    other.m_handle = nullptr;
}

FolderListing::~FolderListing()
{
    if (m_handle)
        ::closedir(m_handle);
}

Result<FolderEntry> FolderListing::next_entry()
{
    for (;;) {
        // readdir answers null both at the end and on failure; only errno tells them apart, so it
        // is cleared before every call.
        errno = 0;
        dirent* entry = ::readdir(m_handle);
        if (!entry) {
            if (errno != 0)
                return os_error(errno);
            return FolderEntry { ::dirfd(m_handle), nullptr, DT_UNKNOWN };
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            return FolderEntry { ::dirfd(m_handle), entry->d_name, entry->d_type };
    }
}

Result<const char*> FolderListing::next()
{
    FolderEntry entry = TRY(next_entry());
    return entry.name;
}

Result<void> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return os_error(errno);
        }
        if (written == 0)
            return fail_text(std::string(kWriteZeroText));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return success();
}

Result<std::string> read_to_end(int fd, std::uint64_t max_size)
{
    std::string content;
    struct stat info { };
    // The size is only a hint for the allocation, capped by `max_size` so that a huge file does
    // not reserve more than the caller accepts. The loop below decides the real length.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
            static_cast<std::uint64_t>(info.st_size), std::min<std::uint64_t>(max_size, SIZE_MAX))));
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return os_error(errno);
        }
        if (count == 0)
            return content;
        // A file that grows while it is read is held to the same bound.
        if (content.size() + static_cast<std::uint64_t>(count) > max_size)
            return os_error(EFBIG);
        // With `max_size` 5, a file of 5 bytes gets here and is returned; one of 6 has already
        // failed.
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

Result<std::string> read_at(int fd, std::uint64_t offset, std::size_t length)
{
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        // Each round asks for what is still missing: of 10 bytes with 6 read, the next call wants
        // 4 at `offset` + 6.
        ssize_t count = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return os_error(errno);
        }
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    // Drops the zero filling past the end of the file: 10 bytes asked for and 4 found give a
    // string of 4.
    bytes.resize(done);
    return bytes;
}

} // namespace zorva::core
