#pragma once

#include <string_view>

#include "core/result.h"

namespace zorva::core {

// Owns one open file descriptor and closes it when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_fd(other.release())
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    int get() const { return m_fd; }
    bool is_open() const { return m_fd >= 0; }
    void reset(int fd = -1);
    int release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes now, so that a failing close (a full disk on some file systems) can be reported.
    int close();

private:
    int m_fd;
};

// Writes every byte, retrying after interruptions; the OS error text on failure, or
// "failed to write whole buffer" when the file takes no more.
Result<void> write_all(int fd, std::string_view bytes);

} // namespace zorva::core
