#pragma once

// The disk list: the mounted real file systems of the machine, read afresh on every call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorva::platform {

// One line of /proc/self/mountinfo, its escapes (\040 for a space) decoded.
struct MountEntry {
    std::string device;      // "major:minor" of the file system as the kernel numbers it
    std::string root;        // the folder of the file system mounted here ("/" for all of it)
    std::string mount_point; // where it is mounted
    std::string fs_type;     // "ext4", "vfat", "tmpfs"...
    std::string source;      // "/dev/sda1", "tmpfs", "server:/export"...
};

// The lines of a mountinfo text in their order; a line that does not have the kernel's form is
// skipped.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// One mount of a real file system.
struct DiskRecord {
    std::string mount_point;
    std::string volume;           // the block device ("major:minor"): the same for every mount of it
    bool whole_file_system = true; // false for a bind mount of one of its folders
    std::optional<std::string> label;
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0; // free space of the whole file system, not the user's share
    bool is_removable = false;
};

struct DiskSpace {
    std::uint64_t total_bytes = 0;
    std::uint64_t free_bytes = 0;
};

// What disk_records asks of the system, so that a test can feed its own answers.
class DiskProbe {
public:
    virtual ~DiskProbe() = default;
    // "major:minor" when `source` is a block device, else nullopt.
    virtual std::optional<std::string> block_device(const std::string& source) = 0;
    // The sizes of the file system mounted at a folder; nullopt when the mount point is no folder
    // (a single file bind-mounted) or cannot be asked.
    virtual std::optional<DiskSpace> space(const std::string& mount_point) = 0;
    virtual bool is_removable(const std::string& device) = 0;
    virtual std::optional<std::string> label(const std::string& device) = 0;
};

// The mounts of block devices that hold a file system with a known non-zero size, in mount order.
// Network and virtual file systems have no block device and are absent; optical discs and RAM
// disks are left out as well.
std::vector<DiskRecord> disk_records(const std::vector<MountEntry>& mounts, DiskProbe& probe);

// Asks the system: stat of the source, statvfs, sysfs "removable", /dev/disk/by-label.
DiskProbe& system_disk_probe();

// disk_records of /proc/self/mountinfo with the system's probe; empty when it cannot be read.
std::vector<DiskRecord> system_disk_list();

// The decoded form of a /dev/disk/by-label name ("My\x20Disk" is "My Disk").
std::string decode_label_name(std::string_view name);

} // namespace zorva::platform
