#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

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

// One entry of a folder listing, valid until the listing moves on.
struct FolderEntry {
    int folder; // the listed folder, open: for fstatat and openat relative to it
    const char* name;
    unsigned char type; // DT_DIR, DT_REG, DT_LNK, ...; DT_UNKNOWN when the file system does not say
};

// The entries of a folder, from the first; "." and ".." are passed over.
class FolderListing {
public:
    // Lists an open folder without taking its descriptor from the caller (fdopendir owns the
    // descriptor it is given, so this lists a duplicate). Fails with the OS error of dup or fdopendir.
    static Result<FolderListing> open(int folder);
    // Opens the folder at `path` (links followed) and lists it. Fails with the OS error of open.
    static Result<FolderListing> open(const std::filesystem::path& path);
    ~FolderListing();
    FolderListing(FolderListing&& other) noexcept;
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;
    FolderListing& operator=(FolderListing&&) = delete;

    // The next entry's name, valid until the next call; nullptr at the end. Fails with the OS error
    // of readdir.
    Result<const char*> next();
    // The same with the entry's folder and type; `name` is nullptr at the end.
    Result<FolderEntry> next_entry();

private:
    explicit FolderListing(DIR* handle)
        : m_handle(handle)
    {
    }
    DIR* m_handle;
};

// Calls `visit` with each entry (FolderEntry) of the listing in the order the file system gives
// them. `visit` answers nothing, a bool (false stops the walk), or a Result<void> (a failure stops
// the walk and is answered). Fails with the OS error of readdir.
template <typename Visit> Result<void> for_each_entry(FolderListing& listing, Visit&& visit)
{
    using Answer = std::invoke_result_t<Visit&, const FolderEntry&>;
    for (;;) {
        FolderEntry entry = TRY(listing.next_entry());
        if (!entry.name)
            return success();
        if constexpr (std::is_void_v<Answer>) {
            visit(entry);
        } else if constexpr (std::is_same_v<Answer, bool>) {
            if (!visit(entry))
                return success();
        } else {
            TRY(visit(entry));
        }
    }
}

// The same over the folder at `path` or an open folder; fails also as FolderListing::open does.
template <typename Folder, typename Visit>
    requires(!std::is_same_v<Folder, FolderListing>)
Result<void> for_each_entry(const Folder& folder, Visit&& visit)
{
    FolderListing listing = TRY(FolderListing::open(folder));
    return for_each_entry(listing, visit);
}

// Writes every byte, retrying after interruptions; the OS error text on failure, or
// "failed to write whole buffer" when the file takes no more.
Result<void> write_all(int fd, std::string_view bytes);

// Reads from the descriptor's position to the end, retrying after interruptions. More than
// `max_size` bytes fail with "File too large (os error 27)", without reading past the bound by more
// than one buffer. Fails with the OS error of read.
Result<std::string> read_to_end(int fd, std::uint64_t max_size = UINT64_MAX);

// Up to `length` bytes from `offset` (pread, retrying after interruptions); fewer only at the end
// of the file. Fails with the OS error of pread.
Result<std::string> read_at(int fd, std::uint64_t offset, std::size_t length);

} // namespace zorva::core
