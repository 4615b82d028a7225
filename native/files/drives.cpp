/*
 * Turns mount records into the drives shown to the user and finds the drive that holds a path.
 * Each mount point is first normalised to a root ending in a separator, from which the letter is
 * derived. choose_drives then reduces the records to one per volume, and both public queries rely
 * on it, so a path is answered with the same drive that the list shows.
 */
#include "files/drives.h"

#include <algorithm>
#include <set>

#include "core/unicode.h"

namespace zorva::files {

namespace {

    bool is_separator(char c) { return c == '/' || c == '\\'; }

    // A root of separators alone, such as "/", becomes empty; callers must handle that case.
    std::string_view strip_trailing_separators(std::string_view text)
    {
        while (!text.empty() && is_separator(text.back()))
            text.remove_suffix(1);
        return text;
    }

    bool has_drive_letter(std::string_view stripped) { return stripped.size() >= 2 && stripped[1] == ':'; }

    FsDriveInfo drive_of(const platform::DiskRecord& record)
    {
        FsDriveInfo drive;
        drive.root_path = normalize_drive_root(record.mount_point);
        // Derived from the normalised root, so root_path has to be set first.
        drive.letter = drive_letter_of(drive.root_path);
        drive.label = record.label;
        drive.total_bytes = record.total_bytes;
        drive.available_bytes = record.available_bytes;
        drive.is_removable = record.is_removable;
        return drive;
    }

    // `record` is an index into the vector given to choose_drives, so it has meaning only together
    // with that same vector.
    struct Chosen {
        std::size_t record;
        FsDriveInfo drive;
    };

    // The record chosen for each volume, in record order.
    std::vector<Chosen> choose_drives(const std::vector<platform::DiskRecord>& records)
    {
        std::vector<Chosen> chosen;
        std::set<std::string> roots;
        for (std::size_t i = 0; i < records.size(); ++i) {
            FsDriveInfo drive = drive_of(records[i]);
            // When two records share a mount point, the first one chosen keeps it.
            if (!is_drive_root(drive.root_path) || roots.count(drive.root_path))
                continue;
            auto same_volume = std::find_if(chosen.begin(), chosen.end(),
                [&](const Chosen& other) { return records[other.record].volume == records[i].volume; });
            if (same_volume != chosen.end()) {
                // A bind mount of a folder seen first gives way to the mount of the whole volume.
                if (records[same_volume->record].whole_file_system || !records[i].whole_file_system)
                    continue;
                // Frees the old root for later records. This must come before chosen.erase, which
                // invalidates the iterator it reads through.
                roots.erase(same_volume->drive.root_path);
                chosen.erase(same_volume);
            }
            // The root is copied before the next line moves `drive` away.
            roots.insert(drive.root_path);
            chosen.push_back({ i, std::move(drive) });
        }
        return chosen;
    }

} // namespace

std::string normalize_drive_root(std::string_view text)
{
    std::string_view trimmed = core::trim_white_space(text);
    std::string_view stripped = strip_trailing_separators(trimmed);
    // Whatever follows the colon is dropped, so "C:", "C:/" and "C:\data" all give "C:\".
    if (has_drive_letter(stripped))
        return std::string(stripped.substr(0, 2)) + "\\";
    if (!trimmed.empty() && is_separator(trimmed.back()))
        return std::string(trimmed);
    return std::string(trimmed) + "/";
}

std::string drive_letter_of(std::string_view root)
{
    if (root.empty())
        return {};
    std::string_view stripped = strip_trailing_separators(root);
    if (has_drive_letter(stripped))
        return std::string(stripped.substr(0, 2));
    // Only separators were there, so this is the file system root, which keeps "/" as its name.
    if (stripped.empty())
        return "/";
    return std::string(stripped);
}

bool is_drive_root(std::string_view root)
{
    return has_drive_letter(strip_trailing_separators(root)) || root.starts_with('/');
}

std::vector<FsDriveInfo> list_drives(const std::vector<platform::DiskRecord>& records)
{
    std::vector<FsDriveInfo> drives;
    for (auto& chosen : choose_drives(records))
        drives.push_back(std::move(chosen.drive));
    std::stable_sort(drives.begin(), drives.end(),
        [](const FsDriveInfo& a, const FsDriveInfo& b) { return a.letter < b.letter; });
    return drives;
}

std::optional<FsDriveInfo> drive_for_path(std::string_view path, const std::vector<platform::DiskRecord>& records)
{
    std::optional<std::size_t> best;
    std::size_t best_length = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string root = normalize_drive_root(records[i].mount_point);
        if (!is_drive_root(root))
            continue;
        // "/home" itself lies on the file system mounted there, as "/home/x" does.
        bool matches = path.starts_with(root)
            || (root.size() > 1 && root.back() == '/' && path == std::string_view(root).substr(0, root.size() - 1));
        // The root's final separator keeps "/home/" from matching "/homework". For "/home/x" both
        // "/" (length 1) and "/home/" (length 6) match, and the longer wins; the strict comparison
        // leaves ties with the earlier record.
        if (matches && (!best || root.size() > best_length)) {
            best = i;
            best_length = root.size();
        }
    }
    if (!best)
        return std::nullopt;
    // The best match may be a bind mount that the list leaves out, so the answer is the drive
    // chosen for its volume, whose root need not be a prefix of `path`.
    for (auto& chosen : choose_drives(records))
        if (records[chosen.record].volume == records[*best].volume)
            return std::move(chosen.drive);
    return drive_of(records[*best]);
}

} // namespace zorva::files
