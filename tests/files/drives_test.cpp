/*
 * Checks the way from the kernel's mount list to the drives shown to a user. Mount text is parsed
 * into mounts, a probe turns the mounts into disk records, and the records are merged into one
 * drive per volume or searched for the drive of a path. The drive tests build their records by
 * hand and the mount tests feed fixed text and a fake probe, so their results do not depend on the
 * machine. The last test reads the real system and checks only what must hold on any machine.
 */
#include <gtest/gtest.h>

#include <map>

#include "files/drives.h"
#include "platform/mounts.h"
#include "files/support/files_fixture.h"

namespace zorva::files {
namespace {

    namespace fs = std::filesystem;

    // White space around the text is cut first. A character and a colon at the start decide the
    // root by themselves, so "C:\mnt\data\" shrinks to "C:\" and the letter keeps its case. Other
    // text ends in one slash, added only if it is not there, and empty text counts as "/". A lone
    // backslash stays as it is.
    TEST(DriveRoot, NormalizesMountPaths)
    {
        struct Case {
            std::string_view text;
            std::string_view expected;
        };
        const Case cases[] = {
            { "C:", "C:\\" },
            { " c:/ ", "c:\\" },
            { "C:\\mnt\\data\\", "C:\\" },
            { "1:", "1:\\" },
            { "\\", "\\" },
            { "abc", "abc/" },
            { "abc/", "abc/" },
            { "", "/" },
            { "/", "/" },
            { "/home", "/home/" },
            { "/media/ana/STICK/", "/media/ana/STICK/" },
            { "\t/mnt/data\n", "/mnt/data/" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(normalize_drive_root(c.text), c.expected);
        }
    }

    // The letter is the root without its closing separator, slash or backslash. The root "/" is
    // the exception and stays whole, as cutting it would leave nothing to show.
    TEST(DriveRoot, GivesTheLetterOfARoot)
    {
        struct Case {
            std::string_view root;
            std::string_view expected;
        };
        const Case cases[] = {
            { "C:\\", "C:" },
            { "C:", "C:" },
            { "", "" },
            { "/", "/" },
            { "/home/", "/home" },
            { "/media/ana/STICK/", "/media/ana/STICK" },
            { "abc\\", "abc" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.root);
            EXPECT_EQ(drive_letter_of(c.root), c.expected);
        }
    }

    // Builds a record with fixed sizes, 1000 bytes in total and 400 available. Records with the
    // same volume text stand for mounts of one file system, and whole is false where only a folder
    // of it is mounted.
    platform::DiskRecord record(std::string mount_point, std::string volume, bool whole = true,
        std::optional<std::string> label = std::nullopt, bool removable = false)
    {
        return { std::move(mount_point), std::move(volume), whole, std::move(label), 1000, 400, removable };
    }

    // Eight records give five drives. Volume 8:1 appears twice and is listed once, as "/". Volume
    // 8:33 is listed by /mnt/backup, its whole mount, although the partial mount /var/lib/bind
    // comes first. The two records at /mnt/stacked have different volumes and are merged by their
    // mount point.
    TEST(Drives, ListsOneDrivePerVolumeInLetterOrder)
    {
        std::vector<platform::DiskRecord> records {
            record("/home", "8:2", true, "Home"),
            record("/", "8:1"),
            // A bind mount of one of the root volume's folders is that volume again.
            record("/srv/www", "8:1", false),
            record("/media/ana/STICK", "8:17", true, "STICK", true),
            record("/var/lib/bind", "8:33", false),
            record("/mnt/backup", "8:33", true, "Backup"),
            // The same mount point twice (a mount stacked over another) is one drive.
            record("/mnt/stacked", "8:49"),
            record("/mnt/stacked", "8:50"),
        };
        auto drives = list_drives(records);
        std::vector<std::string> letters;
        for (const auto& drive : drives)
            letters.push_back(drive.letter);
        // The input starts with /home, so this order comes from sorting the drives and not from
        // the records.
        EXPECT_EQ(letters,
            (std::vector<std::string> { "/", "/home", "/media/ana/STICK", "/mnt/backup", "/mnt/stacked" }));
        // Stops the test here on a wrong count, since the lines below index into the list.
        ASSERT_EQ(drives.size(), 5u);
        EXPECT_EQ(drives[2].root_path, "/media/ana/STICK/");
        EXPECT_EQ(drives[2].label, std::optional<std::string>("STICK"));
        EXPECT_TRUE(drives[2].is_removable);
        EXPECT_EQ(drives[0].label, std::nullopt);
        // Fixes the names, the order of the fields and the explicit null for a drive without a
        // label.
        EXPECT_EQ(core::write_json_text(drives[0]),
            R"({"letter":"/","rootPath":"/","label":null,"totalBytes":1000,"availableBytes":400,"isRemovable":false})");
        EXPECT_TRUE(list_drives({}).empty());
    }

    // A mount point matches in whole path components: /homework/x starts with the text /home but
    // lies under "/". The root matches any absolute path, so it answers where no longer mount
    // point does. Text that does not begin with a slash, even through a leading space, has no
    // drive.
    TEST(Drives, FindsTheDriveOfAPathByTheLongestMountPoint)
    {
        std::vector<platform::DiskRecord> records {
            record("/", "8:1"),
            record("/home", "8:2"),
            record("/srv/www", "8:1", false),
            record("/media/ana/STICK", "8:17", true, "STICK", true),
        };
        struct Case {
            std::string_view path;
            std::optional<std::string_view> letter;
        };
        const Case cases[] = {
            { "/home/ana/notes.md", "/home" },
            { "/home", "/home" },
            { "/home/", "/home" },
            { "/homework/x", "/" },
            { "/media/ana/STICK/photos", "/media/ana/STICK" },
            // Paths are case-sensitive here: another case is another folder.
            { "/media/ana/stick/photos", "/" },
            // The bind mount is answered as the volume it belongs to.
            { "/srv/www/index.html", "/" },
            { "relative/path", std::nullopt },
            { " /home/x", std::nullopt },
            { "", std::nullopt },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            auto drive = drive_for_path(c.path, records);
            // Compares presence first, so the letter is dereferenced below only when both sides
            // have one.
            ASSERT_EQ(drive.has_value(), c.letter.has_value());
            if (drive) {
                EXPECT_EQ(drive->letter, *c.letter);
            }
        }
        // Without records even an absolute path has no drive.
        EXPECT_EQ(drive_for_path("/x", {}), std::nullopt);
    }

    // Mount points of this form are reduced to their letter root, so "C:\mnt\data" falls together
    // with "C:\" despite its other volume, and three records give two drives. A path needs the
    // backslash after the colon to be found: "C:" alone and "C:/Users" give nothing.
    TEST(Drives, KeepsTheDriveLetterMeaningOfXColonRoots)
    {
        std::vector<platform::DiskRecord> records { record("C:\\", "c"), record("C:\\mnt\\data", "d"), record("D:\\", "e") };
        auto drives = list_drives(records);
        ASSERT_EQ(drives.size(), 2u);
        EXPECT_EQ(drives[0].letter, "C:");
        EXPECT_EQ(drives[1].root_path, "D:\\");
        EXPECT_EQ(drive_for_path("C:\\Users\\x", records)->letter, "C:");
        EXPECT_EQ(drive_for_path("C:", records), std::nullopt);
        EXPECT_EQ(drive_for_path("C:/Users", records), std::nullopt);
    }

    // The optional fields before the lone dash vary from line to line: none, shared:1 or master:2.
    // The file system type and the source are therefore found from the dash and not by a fixed
    // column.
    TEST(Mounts, ParsesTheKernelsMountList)
    {
        // Six lines give five mounts, because the garbage line is skipped without ending the
        // parse. The last line has no newline and still counts. The kernel writes a space in a
        // path as the octal escape \040.
        const std::string_view text = "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
                                      "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
                                      "40 27 8:17 / /media/ana/MY\\040STICK rw master:2 - vfat /dev/sdb1 rw\n"
                                      "41 27 8:1 /srv/data /srv/www rw - ext4 /dev/sda1 rw\n"
                                      "garbage line\n"
                                      "42 27 0:50 / /mnt/share rw - nfs4 server:/export rw";
        auto mounts = platform::parse_mountinfo(text);
        ASSERT_EQ(mounts.size(), 5u);
        EXPECT_EQ(mounts[1].device, "254:0");
        EXPECT_EQ(mounts[1].mount_point, "/");
        EXPECT_EQ(mounts[1].fs_type, "ext4");
        EXPECT_EQ(mounts[1].source, "/dev/vda");
        EXPECT_EQ(mounts[2].mount_point, "/media/ana/MY STICK");
        EXPECT_EQ(mounts[2].source, "/dev/sdb1");
        EXPECT_EQ(mounts[3].root, "/srv/data");
        EXPECT_EQ(mounts[4].source, "server:/export");
        // Label names use hexadecimal escapes of two digits, so \x2f2 is a slash followed by the
        // character 2.
        EXPECT_EQ(platform::decode_label_name("My\\x20Disk\\x2f2"), "My Disk/2");
    }

    // Answers as a machine with a disk, a USB stick, a CD and a network share would.
    class FakeProbe final : public platform::DiskProbe {
    public:
        // A source outside the table, such as proc, tmpfs or server:/export, has no block device.
        std::optional<std::string> block_device(const std::string& source) override
        {
            static const std::map<std::string, std::string> devices {
                { "/dev/sda1", "8:1" }, { "/dev/sdb1", "8:17" }, { "/dev/sr0", "11:0" }, { "/dev/sdc1", "8:33" } };
            auto found = devices.find(source);
            return found == devices.end() ? std::nullopt : std::optional<std::string>(found->second);
        }
        std::optional<platform::DiskSpace> space(const std::string& mount_point) override
        {
            if (mount_point == "/etc/hosts")
                return std::nullopt; // a single file bind-mounted
            // Here the question is answered, but with a size of zero, which is a different case
            // from no answer.
            if (mount_point == "/mnt/unformatted")
                return platform::DiskSpace { 0, 0 };
            return platform::DiskSpace { 5000, 1200 };
        }
        bool is_removable(const std::string& device) override { return device == "8:17"; }
        // Device 8:1 has an empty label and the devices not named here have none, so both forms
        // reach the code under test.
        std::optional<std::string> label(const std::string& device) override
        {
            if (device == "8:17")
                return "MY STICK";
            if (device == "8:1")
                return "";
            return std::nullopt;
        }
    };

    // Nine lines give three records. proc, tmpfs and the network share have no block device in the
    // probe, /etc/hosts has no space to report and /mnt/unformatted has a size of zero. For the CD
    // the probe does give a device and a size, so it has to be dropped for another reason than a
    // missing answer.
    TEST(Mounts, KeepsOnlyRealFileSystemsOfTheFedList)
    {
        const std::string_view text = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                      "2 1 0:20 / /proc rw - proc proc rw\n"
                                      "3 1 0:23 / /dev/shm rw - tmpfs tmpfs rw\n"
                                      "4 1 8:17 / /media/ana/MY\\040STICK rw - vfat /dev/sdb1 rw\n"
                                      "5 1 11:0 / /media/cdrom rw - iso9660 /dev/sr0 ro\n"
                                      "6 1 0:50 / /mnt/share rw - nfs4 server:/export rw\n"
                                      "7 1 8:1 /etc/hosts /etc/hosts rw - ext4 /dev/sda1 rw\n"
                                      "8 1 8:33 / /mnt/unformatted rw - ext4 /dev/sdc1 rw\n"
                                      "9 1 8:1 /srv/data /srv/www rw - ext4 /dev/sda1 rw\n";
        FakeProbe probe;
        auto records = platform::disk_records(platform::parse_mountinfo(text), probe);
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0].mount_point, "/");
        EXPECT_EQ(records[0].label, std::nullopt); // an empty label is none
        EXPECT_EQ(records[0].total_bytes, 5000u);
        EXPECT_EQ(records[0].available_bytes, 1200u);
        EXPECT_EQ(records[1].mount_point, "/media/ana/MY STICK");
        EXPECT_EQ(records[1].label, std::optional<std::string>("MY STICK"));
        EXPECT_TRUE(records[1].is_removable);
        EXPECT_EQ(records[2].mount_point, "/srv/www");
        // This line mounts /srv/data of the volume and not its root, so the record is kept but
        // marked as partial.
        EXPECT_FALSE(records[2].whole_file_system);

        auto drives = list_drives(records);
        // The partial mount /srv/www shares volume 8:1 with "/", so three records become two
        // drives.
        ASSERT_EQ(drives.size(), 2u);
        EXPECT_EQ(drives[1].root_path, "/media/ana/MY STICK/");
    }

    // Runs against the machine's own mounts, so it can check only general rules. A container may
    // have no block device mounted, and then there is nothing to check.
    TEST(Mounts, TheSystemListHoldsTheRootOfThisMachine)
    {
        auto records = platform::system_disk_list();
        if (records.empty())
            GTEST_SKIP() << "no block device is mounted here";
        for (const auto& record : records) {
            SCOPED_TRACE(record.mount_point);
            EXPECT_TRUE(record.mount_point.starts_with('/'));
            EXPECT_GT(record.total_bytes, 0u);
            EXPECT_LE(record.available_bytes, record.total_bytes);
        }
    }

} // namespace
} // namespace zorva::files
