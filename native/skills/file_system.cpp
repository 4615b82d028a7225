/*
 * Reads, measures, copies and deletes skill files and folders, and clears away working folders
 * that imports and exports leave behind. One recursive walk serves both measuring and copying: it
 * opens entries relative to their folder's descriptor and hands them to a callback, and a folder
 * copy is such a callback, making folders and streaming file bytes. The walk owns the descriptors
 * it passes on, so a callback must finish with one before it returns. A working folder belongs to
 * an object whose non-empty path means that its destructor still has to delete the folder.
 */
#include "skills/file_system.h"

#include <algorithm>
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
#include "core/temporaries.h"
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
        // Saved first because close may overwrite errno.
        int code = errno;
        ::close(fd);
        return core::os_error(code);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return core::os_error(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    // O_NONBLOCK was wanted for the open alone, so the caller gets an ordinary blocking
    // descriptor. A failing fcntl is not treated as an error.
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
    // A size equal to the limit passes. The limit goes to the read as well, since the file can
    // grow after fstat.
    if (static_cast<std::uint64_t>(info.st_size) > max_size)
        return core::os_error(EFBIG);
    return core::read_to_end(file.get(), max_size);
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
    // An error from opening or advancing ends the loop, and the sum reached so far is returned.
    for (auto end = fs::recursive_directory_iterator(); !error && walk != end; walk.increment(error)) {
        struct stat info { };
        // lstat judges a link as itself, so it fails the regular-file test. `except` is compared
        // piece by piece without being resolved: for the folder /a/b, /a/b/x matches but /a/./b/x
        // does not.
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

namespace {

// With O_DIRECTORY, a file swapped in for the folder fails with ENOTDIR, which the walk passes
// over.
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A FIFO swapped in after the listing must not block the open; a terminal must not become ours.
constexpr int kFileOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Visits one level and calls itself for each subfolder. `folder` is borrowed from the caller, and
// `prefix` is empty or ends in "/", so "a/" and "b" give "a/b". Each level keeps its subfolder
// open until everything below is done, so deep trees hold one such descriptor per level.
Result<void> walk_folder_at(int folder, const std::string& prefix, bool top, const SkillEntryVisitor& visit,
    EntryAccess access, const BeforeOpen& before_open)
{
    auto listing = TRY(core::FolderListing::open(folder));
    for (;;) {
        const char* entry_name = TRY(listing.next());
        if (!entry_name)
            return core::success();
        std::string_view name = entry_name;
        // A first look keeps devices and FIFOs from being opened at all; what is opened is judged
        // again by fstat below.
        struct stat seen { };
        if (::fstatat(folder, entry_name, &seen, AT_SYMLINK_NOFOLLOW) != 0)
            return core::os_error(errno);
        bool follow = false;
        if (S_ISLNK(seen.st_mode) && top && name == "SKILL.md") {
            // The library reads the file a linked SKILL.md names; a link to anything else, or to
            // nothing, reads there as no SKILL.md.
            if (::fstatat(folder, entry_name, &seen, 0) != 0 || !S_ISREG(seen.st_mode))
                continue;
            follow = true;
        }
        // A link that was not followed still has its own mode here, so it drops out together with
        // devices and FIFOs.
        if (!S_ISDIR(seen.st_mode) && !S_ISREG(seen.st_mode))
            continue;
        std::string path = prefix + std::string(name);
        // For a followed SKILL.md, `seen` now describes the link's target, so the size is that of
        // the real file. `before_open` is not called, as nothing is opened.
        if (access == EntryAccess::Measure && S_ISREG(seen.st_mode)) {
            TRY(visit(SkillEntry {
                path, false, static_cast<std::uint64_t>(seen.st_size), seen.st_mode & 0777u, -1 }));
            continue;
        }
        if (before_open)
            before_open(path);
        int flags = S_ISDIR(seen.st_mode) ? kFolderOpenFlags : kFileOpenFlags;
        if (follow)
            flags &= ~O_NOFOLLOW;
        core::FileDescriptor opened(::openat(folder, entry_name, flags));
        if (!opened.is_open()) {
            // Turned into a link, or into a folder's opposite, since the first look: passed over
            // as a link is.
            if (errno == ELOOP || errno == ENOTDIR || errno == ENXIO)
                continue;
            return core::os_error(errno);
        }
        struct stat info { };
        if (::fstat(opened.get(), &info) != 0)
            return core::os_error(errno);
        // A followed SKILL.md whose target has meanwhile become a folder matches neither branch
        // and is passed over, so the walk never enters a folder through a link.
        if (S_ISDIR(info.st_mode) && !follow) {
            TRY(visit(SkillEntry { path, true, 0, 0, opened.get() }));
            // Comes after the visit because a copy needs the parent folder to exist before its
            // children. Descending by descriptor keeps to the folder just checked, even if its
            // name now leads elsewhere.
            TRY(walk_folder_at(opened.get(), path + "/", false, visit, access, before_open));
        } else if (S_ISREG(info.st_mode)) {
            int status = ::fcntl(opened.get(), F_GETFL);
            if (status >= 0)
                ::fcntl(opened.get(), F_SETFL, status & ~O_NONBLOCK);
            TRY(visit(SkillEntry {
                path, false, static_cast<std::uint64_t>(info.st_size), info.st_mode & 0777u, opened.get() }));
        }
    }
}

// Copies [offset, offset + length) at the same offset, in the kernel where it can.
Result<void> copy_range(int source, int target, off_t offset, off_t length)
{
    off_t end = offset + length;
    // copy_file_range advances these two offsets itself and leaves the descriptors' own positions
    // alone. That is why the loop does no arithmetic, and why the target must be positioned before
    // the plain writes below.
    loff_t from = offset;
    loff_t to = offset;
    while (from < end) {
        ssize_t copied
            = ::copy_file_range(source, &from, target, &to, static_cast<std::size_t>(end - from), 0);
        if (copied > 0)
            continue;
        if (copied == 0)
            return core::success(); // the file shrank meanwhile
        if (errno == EINTR)
            continue;
        // These codes mean that the kernel cannot copy between this pair of files, for instance
        // EXDEV across file systems. Others, such as a full disk, end the copy.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
            return core::os_error(errno);
        break;
    }
    // Plain reads and writes where the kernel refuses the copy, from where it stopped.
    if (from < end && ::lseek(target, to, SEEK_SET) < 0)
        return core::os_error(errno);
    // Bounds the memory in use: 150000 remaining bytes go in pieces of at most 65536, so 65536,
    // 65536 and 18928 when reads are full.
    constexpr off_t chunk = 65536;
    while (from < end) {
        std::string bytes = TRY(core::read_at(source, static_cast<std::uint64_t>(from),
            static_cast<std::size_t>(std::min<off_t>(end - from, chunk))));
        if (bytes.empty())
            break;
        TRY(core::write_all(target, bytes));
        from += static_cast<off_t>(bytes.size());
    }
    return core::success();
}

} // namespace

Result<void> walk_skill_folder(
    const fs::path& folder, const SkillEntryVisitor& visit, EntryAccess access, const BeforeOpen& before_open)
{
    // The skill folder itself may be a link: ids name it, and the commands follow it.
    core::FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.is_open())
        return core::os_error(errno);
    return walk_folder_at(root.get(), "", true, visit, access, before_open);
}

// Copies data ranges and skips the holes between them, so `target` must start out empty for
// skipped ranges to read as zeros. With size 300000 and data only in the first 65536 bytes, the
// first round copies 0 to 65536, the next SEEK_DATA fails with ENXIO, and ftruncate extends the
// target to 300000.
Result<void> copy_file_content(int source, int target, std::uint64_t size)
{
    const auto end = static_cast<off_t>(size);
    off_t position = 0;
    bool holes = true;
    while (position < end) {
        off_t data = position;
        off_t hole = end;
        if (holes) {
            data = ::lseek(source, position, SEEK_DATA);
            if (data < 0 && errno == ENXIO)
                break; // only a hole is left
            if (data < 0) {
                if (errno != EINVAL && errno != EOPNOTSUPP)
                    return core::os_error(errno);
                holes = false; // a file system that does not tell: copy it all
                // With `hole` still at `end`, this round copies the whole remainder and the loop
                // finishes.
                data = position;
            } else {
                // The end of a file counts as a hole, so this also succeeds for a file without
                // gaps.
                hole = ::lseek(source, data, SEEK_HOLE);
                if (hole < 0)
                    return core::os_error(errno);
            }
            if (data >= end)
                break;
            // The file may have grown since `size` was taken; bytes beyond it are not copied.
            hole = std::min(hole, end);
        }
        TRY(copy_range(source, target, data, hole - data));
        position = hole;
    }
    // Needed even after a full copy loop: it restores a trailing hole, and pads with zeros if the
    // source shrank.
    if (::ftruncate(target, end) != 0)
        return core::os_error(errno);
    return core::success();
}

Result<void> copy_folder_recursive(
    const fs::path& source, const fs::path& target, const BeforeOpen& before_open)
{
    // The walk does not visit the source folder itself, so its counterpart is made here, which
    // also covers an empty source.
    TRY(core::create_directories(target));
    return walk_skill_folder(
        source,
        [&](const SkillEntry& entry) -> Result<void> {
            fs::path child = target / entry.path;
            if (entry.folder)
                return core::create_directories(child);
            // O_NOFOLLOW keeps a link already present in the target from being written through.
            // The permissions apply only to a newly created file, and the umask narrows them.
            core::FileDescriptor out(::open(
                child.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, entry.permissions));
            if (!out.is_open())
                return core::os_error(errno);
            return copy_file_content(entry.fd, out.get(), entry.size);
        },
        EntryAccess::Read, before_open);
}

Result<PassingFolder> PassingFolder::create(const fs::path& parent, std::string_view prefix)
{
    std::string pattern = (parent / core::temporary_template(prefix)).string();
    // mkdtemp writes the chosen name into `pattern` in place, so the string holds the real path
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        return core::os_error(errno);
    return PassingFolder(fs::path(pattern));
}

PassingFolder::PassingFolder(PassingFolder&& other) noexcept
    : m_path(std::move(other.m_path))
{
    // A moved-from path has no guaranteed value. Without the clear, both objects could delete the
    // same folder.
    other.m_path.clear();
}

PassingFolder::~PassingFolder()
{
    if (m_path.empty())
        return;
    std::error_code ignored;
    // A destructor cannot report failure, so the overload that does not throw is used and its
    // error dropped.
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
        // "4242_ab12cd" yields pid 4242 with `end` at the "_". Numbers too large for int are
        // refused, and so are zero and negatives, which kill would take as process groups.
        if (error != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '_' || pid <= 0)
            return false;
        std::string_view random
            = std::string_view(end + 1, static_cast<std::size_t>(rest.data() + rest.size() - end - 1));
        if (!core::is_temporary_name(random, ""))
            return false;
        // Signal 0 only probes. EPERM means that the process exists under another user, so only
        // ESRCH counts as gone; this process's own id is accepted without asking.
        return pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH);
    };
    fs::path temporary = temporary_folder();
    core::remove_stale_temporary_folders(temporary, [&](std::string_view name) {
        for (std::string_view prefix : { kImportPassingPrefix, kExportPassingPrefix })
            if (name.starts_with(prefix))
                return process_gone(name.substr(prefix.size()));
        return false;
    });
    // These names carry no process id, so the callback judges by name alone.
    core::remove_stale_temporary_folders(skills, [](std::string_view name) {
        return core::is_temporary_name(name, kImportStagingPrefix)
            || core::is_temporary_name(name, kExtractionPrefix);
    });
    core::remove_stale_temporaries(skills);
}

} // namespace zorva::skills
