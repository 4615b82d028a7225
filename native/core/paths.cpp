/*
 * Tells what stands at a path and whether a path stays beneath a folder once links are resolved.
 * The kind tests share one stat helper that follows links, while resolve_links walks the path
 * itself, one component at a time. The containment test compares components as text, so
 * resolves_within resolves both paths before calling it.
 */
#include "core/paths.h"

#include <deque>
#include <sys/stat.h>
#include <vector>

#include <system_error>

#include "core/io_error.h"
#include "core/unicode.h"

namespace zorva::core {

namespace fs = std::filesystem;

namespace {

bool has_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

// On false, info holds nothing usable, so callers test the result before reading the mode.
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

// Works through a queue of components, with current holding the part already resolved. For /a/l/x
// where l links to ../b, the queue at l becomes .., b, x while current is still /a, and the result
// is /b/x.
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
        // Links before this point are already replaced, so the parent is that of the link's
        // target. The parent of the root is the root itself.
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
        // Counted over the whole walk: 40 links are followed and the next one fails, which ends a
        // cycle such as a link to itself.
        if (++links > 40)
            return os_error(ELOOP);
        std::error_code error;
        fs::path target = fs::read_symlink(candidate, error);
        if (error)
            return os_error(error);
        std::vector<std::string> parts;
        for (const auto& piece : target.relative_path())
            parts.push_back(piece.native());
        // Placed ahead of the remaining components, so links inside the target are resolved in
        // their turn.
        pending.insert(pending.begin(), parts.begin(), parts.end());
        // A relative target continues from the folder holding the link, since current was not
        // moved onto the link.
        if (target.is_absolute())
            current = "/";
    }
    return current;
}

// Whole components are compared, so /a/bc is not within /a/b, though the text begins alike.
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
    // The base may itself be reached through a link, and would then not match the resolved path.
    auto resolved_base = TRY(resolve_links(base));
    auto resolved = TRY(resolve_links(full));
    return is_within(resolved, resolved_base);
}

std::string path_text(const fs::path& path)
{
    return lossy_utf8(path.native());
}

} // namespace zorva::core
