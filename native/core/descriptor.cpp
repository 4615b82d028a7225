#include "core/descriptor.h"

#include <cerrno>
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
