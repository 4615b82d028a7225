#include "core/descriptor.h"

#include <cerrno>
#include <cstring>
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
    m_fd = -1;
    return result;
}

Result<FolderListing> FolderListing::open(int folder)
{
    int copy = ::dup(folder);
    if (copy < 0)
        return os_error(errno);
    DIR* handle = ::fdopendir(copy);
    if (!handle) {
        int code = errno;
        ::close(copy);
        return os_error(code);
    }
    // The duplicate shares the folder's read position: start from the first entry however far
    // an earlier listing of the same descriptor went.
    ::rewinddir(handle);
    return FolderListing(handle);
}

FolderListing::FolderListing(FolderListing&& other) noexcept
    : m_handle(other.m_handle)
{
    other.m_handle = nullptr;
}

FolderListing::~FolderListing()
{
    if (m_handle)
        ::closedir(m_handle);
}

Result<const char*> FolderListing::next()
{
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(m_handle);
        if (!entry) {
            if (errno != 0)
                return os_error(errno);
            return nullptr;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            return static_cast<const char*>(entry->d_name);
    }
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

} // namespace zorva::core
