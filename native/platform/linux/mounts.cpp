/*
 * Lists the mounted disks by reading the kernel's mount table and asking a probe about each entry.
 * system_disk_list reads /proc/self/mountinfo, parse_mountinfo splits it into entries, and
 * disk_records keeps those backed by a block device with a known, non-zero size. SystemDiskProbe
 * answers from stat, statvfs, sysfs and the by-label folder; since disk_records takes the probe as
 * a parameter, it can run on other answers. The device number as "major:minor" text ties the
 * probe's answers together.
 */
#include "platform/mounts.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <fmt/format.h>

#include "core/descriptor.h"
#include "core/text.h"

namespace zorva::platform {

namespace {

    bool is_octal(char c) { return c >= '0' && c <= '7'; }

    // The kernel writes space, tab, line feed and backslash in paths as \ooo.
    std::string decode_octal_escapes(std::string_view field)
    {
        std::string out;
        out.reserve(field.size());
        for (std::size_t i = 0; i < field.size(); ++i) {
            // Three octal digits must follow the backslash: \040 gives 0 * 64 + 4 * 8 + 0 = 32, a
            // space. Anything shorter is copied unchanged.
            if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) && is_octal(field[i + 3])) {
                out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
                i += 3;
            } else {
                out.push_back(field[i]);
            }
        }
        return out;
    }

    std::vector<std::string_view> split_spaces(std::string_view line)
    {
        std::vector<std::string_view> fields;
        std::size_t start = 0;
        while (start < line.size()) {
            std::size_t end = line.find(' ', start);
            if (end == std::string_view::npos)
                end = line.size();
            // Runs of spaces produce no empty fields, so the field positions that parse_mountinfo
            // relies on stay right.
            if (end > start)
                fields.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        return fields;
    }


    // Gives for example "8:1", the form that also names the entries of /sys/dev/block.
    std::string device_text(dev_t device) { return fmt::format("{}:{}", major(device), minor(device)); }

    bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes)
    {
        for (auto prefix : prefixes)
            if (text.starts_with(prefix))
                return true;
        return false;
    }

    class SystemDiskProbe final : public DiskProbe {
    public:
        std::optional<std::string> block_device(const std::string& source) override
        {
            struct stat info { };
            // Sources such as "tmpfs" or "proc" are only names; without the slash check stat would
            // look for them in the working directory.
            if (source.empty() || source.front() != '/' || ::stat(source.c_str(), &info) != 0 || !S_ISBLK(info.st_mode))
                return std::nullopt;
            // st_rdev is the number of the device the node stands for, whereas st_dev would be
            // that of the file system holding the node.
            return device_text(info.st_rdev);
        }

        std::optional<DiskSpace> space(const std::string& mount_point) override
        {
            struct stat info { };
            if (::stat(mount_point.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                return std::nullopt;
            struct statvfs sizes { };
            if (::statvfs(mount_point.c_str(), &sizes) != 0)
                return std::nullopt;
            // The block counts are in units of f_frsize; f_bsize serves only where that is zero.
            // With 1000 blocks of 4096 bytes the total is 4096000.
            std::uint64_t unit = sizes.f_frsize ? sizes.f_frsize : sizes.f_bsize;
            return DiskSpace { static_cast<std::uint64_t>(sizes.f_blocks) * unit,
                static_cast<std::uint64_t>(sizes.f_bfree) * unit };
        }

        bool is_removable(const std::string& device) override
        {
            // A partition has no flag of its own; its disk, one folder up, has.
            for (std::string_view relative : { "/removable", "/../removable" }) {
                // /sys/dev/block/8:1 is a link into the device tree, and ".." is resolved after
                // following it, which leads from a partition to its disk. A whole disk already
                // answers at the first path.
                std::ifstream in(fmt::format("/sys/dev/block/{}{}", device, relative));
                char flag = 0;
                if (in.get(flag))
                    return flag == '1';
            }
            return false;
        }

        std::optional<std::string> label(const std::string& device) override
        {
            constexpr const char* folder = "/dev/disk/by-label";
            std::optional<std::string> found;
            (void)core::for_each_entry(folder, [&](const core::FolderEntry& entry) {
                struct stat info { };
                std::string link = fmt::format("{}/{}", folder, entry.name);
                // The entries are links named after labels. stat follows them, so the match is
                // made on the device number and does not depend on how the node is called.
                if (::stat(link.c_str(), &info) == 0 && S_ISBLK(info.st_mode) && device_text(info.st_rdev) == device) {
                    found = decode_label_name(entry.name);
                    return false;
                }
                return true;
            });
            return found;
        }
    };

} // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text)
{
    std::vector<MountEntry> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto fields = split_spaces(text.substr(start, end - start));
        start = end + 1;
        // id parent major:minor root mount-point options [optional fields...] - type source options
        std::size_t separator = 6;
        // The search starts after the six fixed fields, as zero or more optional ones precede the
        // dash. In "36 35 8:1 / /mnt rw shared:1 - ext4 /dev/sda1 rw" the dash is field 7, the
        // type 8 and the source 9.
        while (separator < fields.size() && fields[separator] != "-")
            ++separator;
        // This also drops blank lines and lines without a dash, where the separator has run to the
        // end of the fields.
        if (fields.size() < 6 || separator + 2 >= fields.size())
            continue;
        entries.push_back(MountEntry {
            std::string(fields[2]),
            decode_octal_escapes(fields[3]),
            decode_octal_escapes(fields[4]),
            decode_octal_escapes(fields[separator + 1]),
            decode_octal_escapes(fields[separator + 2]),
        });
    }
    return entries;
}

std::vector<DiskRecord> disk_records(const std::vector<MountEntry>& mounts, DiskProbe& probe)
{
    std::vector<DiskRecord> records;
    for (const auto& mount : mounts) {
        // Optical discs and memory-backed devices are ruled out by text alone, before the probe
        // touches their mount point.
        if (mount.fs_type == "iso9660" || mount.fs_type == "udf")
            continue;
        if (starts_with_any(mount.source, { "/dev/sr", "/dev/ram", "/dev/zram" }))
            continue;
        // The number is taken from the source node, not from the mount entry, since btrfs shows an
        // anonymous number there that belongs to no block device.
        auto device = probe.block_device(mount.source);
        if (!device)
            continue;
        auto space = probe.space(mount.mount_point);
        if (!space || space->total_bytes == 0)
            continue;
        DiskRecord record;
        record.mount_point = mount.mount_point;
        record.volume = *device;
        // A bind mount of a folder or a mounted subvolume has another root than "/". A device
        // mounted twice gives two records with the same volume.
        record.whole_file_system = mount.root == "/";
        record.label = probe.label(*device);
        if (record.label && record.label->empty())
            record.label.reset();
        record.total_bytes = space->total_bytes;
        record.available_bytes = space->free_bytes;
        record.is_removable = probe.is_removable(*device);
        records.push_back(std::move(record));
    }
    return records;
}

DiskProbe& system_disk_probe()
{
    // Created at the first call and shared by all callers; it holds no state of its own.
    static SystemDiskProbe probe;
    return probe;
}

std::vector<DiskRecord> system_disk_list()
{
    std::ifstream in("/proc/self/mountinfo");
    if (!in)
        return {};
    std::stringstream text;
    text << in.rdbuf();
    return disk_records(parse_mountinfo(text.str()), system_disk_probe());
}

std::string decode_label_name(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Two hex digits must follow "\x": in "MY\x20DISK" they give 2 * 16 + 0 = 32, so the label
        // reads "MY DISK". An incomplete escape stays as written.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && core::hex_digit_value(name[i + 2]) >= 0
            && core::hex_digit_value(name[i + 3]) >= 0) {
            out.push_back(static_cast<char>(core::hex_digit_value(name[i + 2]) * 16 + core::hex_digit_value(name[i + 3])));
            i += 3;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

} // namespace zorva::platform
