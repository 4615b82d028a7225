#include "core/temporaries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include "core/descriptor.h"

namespace zorva::core {

namespace fs = std::filesystem;

std::string temporary_template(std::string_view prefix)
{
    return std::string(prefix) + std::string(kTemporaryRandomLength, 'X');
}

bool is_temporary_name(std::string_view name, std::string_view prefix, std::size_t length)
{
    if (!name.starts_with(prefix) || name.size() != prefix.size() + length)
        return false;
    for (char c : name.substr(prefix.size()))
        if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9'))
            return false;
    return true;
}

namespace {

constexpr int kSweptFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool older_than(const struct stat& info, std::chrono::seconds age)
{
    auto changed = std::chrono::system_clock::time_point(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec));
    return std::chrono::system_clock::now() - changed > age;
}

// Nothing in the open folder, at any depth, changed within `age`. Anything that cannot be read,
// or a tree deeper than anything we make, counts as changed: such a folder is kept.
bool unchanged_within(int folder, std::chrono::seconds age, int depth)
{
    if (depth > 64)
        return false;
    auto listing = FolderListing::open(folder);
    if (!listing.ok())
        return false;
    for (;;) {
        auto name = listing.value().next();
        if (!name.ok())
            return false;
        if (!name.value())
            return true;
        struct stat info { };
        if (::fstatat(folder, name.value(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !older_than(info, age))
            return false;
        if (!S_ISDIR(info.st_mode))
            continue;
        FileDescriptor inner(::openat(folder, name.value(), kSweptFolderFlags));
        if (!inner.is_open() || !unchanged_within(inner.get(), age, depth + 1))
            return false;
    }
}

// The names of `folder` that `accept` takes, with the folder kept open in `directory`; none when
// the folder is a link or cannot be listed.
std::vector<std::string> names_to_sweep(
    const fs::path& folder, FileDescriptor& directory, const std::function<bool(std::string_view)>& accept)
{
    std::vector<std::string> names;
    directory.reset(::open(folder.c_str(), kSweptFolderFlags));
    if (!directory.is_open())
        return names;
    auto listing = FolderListing::open(directory.get());
    if (!listing.ok())
        return names;
    for (;;) {
        auto name = listing.value().next();
        if (!name.ok() || !name.value())
            return names;
        if (accept(name.value()))
            names.emplace_back(name.value());
    }
}

} // namespace

void remove_stale_temporaries(const fs::path& folder)
{
    FileDescriptor directory;
    auto names
        = names_to_sweep(folder, directory, [](std::string_view name) { return is_temporary_name(name); });
    for (const auto& name : names) {
        FileDescriptor file(::openat(
            directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info { };
        if (!file.is_open() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1
            || info.st_uid != ::geteuid() || !older_than(info, kStaleTemporaryAge))
            continue;
        // A writer locks its temporary while it writes: one stalled however long is still at work.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Only the file that was judged goes, not whatever took its name meanwhile.
        struct stat now { };
        if (::fstatat(directory.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0
            && now.st_dev == info.st_dev && now.st_ino == info.st_ino)
            ::unlinkat(directory.get(), name.c_str(), 0);
    }
}

void remove_stale_temporary_folders(
    const fs::path& folder, const std::function<bool(std::string_view)>& is_ours, std::chrono::seconds age)
{
    FileDescriptor directory;
    std::vector<std::string> stale;
    for (const auto& name : names_to_sweep(folder, directory, is_ours)) {
        FileDescriptor inner(::openat(directory.get(), name.c_str(), kSweptFolderFlags));
        struct stat info { };
        if (!inner.is_open() || ::fstat(inner.get(), &info) != 0 || info.st_uid != ::geteuid()
            || !older_than(info, age) || !unchanged_within(inner.get(), age, 0))
            continue;
        stale.emplace_back(name);
    }
    for (const auto& name : stale) {
        std::error_code ignored;
        fs::remove_all(folder / name, ignored);
    }
}

} // namespace zorva::core
