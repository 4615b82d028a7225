#pragma once

#include <string_view>

#include <dirent.h>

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

// The entries of an open folder, from the first, read without taking its descriptor from the
// caller (fdopendir owns the descriptor it is given, so this lists a duplicate). "." and ".." are
// passed over.
class FolderListing {
public:
    // Fails with the OS error of dup or fdopendir.
    static Result<FolderListing> open(int folder);
    ~FolderListing();
    FolderListing(FolderListing&& other) noexcept;
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;
    FolderListing& operator=(FolderListing&&) = delete;

    // The next entry's name, valid until the next call; nullptr at the end. Fails with the OS error
    // of readdir.
    Result<const char*> next();

private:
    explicit FolderListing(DIR* handle)
        : m_handle(handle)
    {
    }
    DIR* m_handle;
};

// Writes every byte, retrying after interruptions; the OS error text on failure, or
// "failed to write whole buffer" when the file takes no more.
Result<void> write_all(int fd, std::string_view bytes);

} // namespace zorva::core
