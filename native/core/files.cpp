#include "core/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include "core/descriptor.h"
#include "core/io_error.h"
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

bool has_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

bool stat_of(const std::filesystem::path& path, struct stat& info)
{
    return !has_nul(path) && ::stat(path.c_str(), &info) == 0;
}

} // namespace

bool path_exists(const std::filesystem::path& path)
{
    struct stat info { };
    return stat_of(path, info);
}

bool is_folder(const std::filesystem::path& path)
{
    struct stat info { };
    return stat_of(path, info) && S_ISDIR(info.st_mode);
}

bool is_file(const std::filesystem::path& path)
{
    struct stat info { };
    return stat_of(path, info) && S_ISREG(info.st_mode);
}

bool exists_no_follow(const std::filesystem::path& path)
{
    struct stat info { };
    return !has_nul(path) && ::lstat(path.c_str(), &info) == 0;
}

Result<std::string> read_file_bytes(const std::filesystem::path& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return os_error(errno);
    std::string content;
    struct stat info { };
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return os_error(errno);
        }
        if (count == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return content;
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

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::path target = path;
    struct stat link_info { };
    if (::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
        // Renaming over a link would replace the link itself; write where it points instead.
        std::error_code error;
        auto resolved = std::filesystem::weakly_canonical(path, error);
        if (!error)
            target = resolved;
    }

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

Result<fs::path> resolve_links(const fs::path& path)
{
    fs::path absolute = path;
    if (!absolute.is_absolute()) {
        std::error_code error;
        auto current = fs::current_path(error);
        if (error)
            return os_error(error);
        absolute = current / path;
    }
    std::deque<std::string> pending;
    for (const auto& part : absolute.relative_path())
        pending.push_back(part.native());

    fs::path current = "/";
    int links = 0;
    bool missing = false; // past a component that does not exist: the rest is taken as text
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            current = current.parent_path();
            continue;
        }
        fs::path candidate = current / part;
        if (missing) {
            current = candidate;
            continue;
        }
        struct stat info { };
        if (::lstat(candidate.c_str(), &info) != 0) {
            missing = true;
            current = candidate;
            continue;
        }
        if (!S_ISLNK(info.st_mode)) {
            current = candidate;
            continue;
        }
        if (++links > 40)
            return os_error(ELOOP);
        std::error_code error;
        fs::path target = fs::read_symlink(candidate, error);
        if (error)
            return os_error(error);
        std::vector<std::string> parts;
        for (const auto& piece : target.relative_path())
            parts.push_back(piece.native());
        pending.insert(pending.begin(), parts.begin(), parts.end());
        if (target.is_absolute())
            current = "/";
    }
    return current;
}

bool is_within(const fs::path& path, const fs::path& base)
{
    auto inside = path.begin();
    for (const auto& part : base) {
        if (part.empty())
            continue; // a trailing separator of the base
        if (inside == path.end() || *inside != part)
            return false;
        ++inside;
    }
    return true;
}

Result<bool> resolves_within(const fs::path& full, const fs::path& base)
{
    auto resolved_base = TRY(resolve_links(base));
    auto resolved = TRY(resolve_links(full));
    return is_within(resolved, resolved_base);
}

} // namespace zorva::core
