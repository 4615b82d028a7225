/*
 * Exercises reading, writing, removing, copying and moving files on real folders. Many calls go
 * through the named commands with JSON arguments, and their answer is compared as one string, "ok"
 * or "error" followed by JSON, so a message is fixed to the letter. A few tests call the functions
 * directly, to pass a fake rename or to use a relative path. After an answer the tests look at the
 * disk as well, because a refused operation must leave the source, the destination and files
 * outside the tree as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_operations.h"
#include "files/support/files_fixture.h"
#include "support/result_checks.h"

namespace zorva::files {
namespace {

    namespace fs = std::filesystem;

    using testing::FilesTest;
    using testing::json_string;

    // Wraps the fixture's call_with for the two argument shapes used below: a single path, or a
    // source and a destination. Both return the answer as text, for example "ok null" where a
    // command has no result.
    class FileOperations : public FilesTest {
    protected:
        std::string two_paths(std::string_view command, const std::string& from, const std::string& to)
        {
            core::JsonValue arguments = core::JsonValue::object();
            arguments["from"] = from;
            arguments["to"] = to;
            return call_with(command, arguments);
        }
        std::string one_path(std::string_view command, const std::string& target)
        {
            core::JsonValue arguments = core::JsonValue::object();
            arguments["path"] = target;
            return call_with(command, arguments);
        }
    };

    TEST_F(FileOperations, ReadFileAsTextOrBase64)
    {
        write("utf8.txt", "\xEF\xBB\xBFline\r\nzwei\n");
        write("latin1.txt", "caf\xE9");
        write("empty.txt", "");
        // The length is given because the first byte is zero and would end a plain literal.
        write("bytes.bin", std::string("\0\xFF\x10", 3));
        fs::create_directories(path("folder"));
        fs::create_symlink(path("utf8.txt"), path("link.txt"));
        struct Case {
            std::string_view command;
            std::string target;
            std::string expected;
        };
        // The base64 case can be followed by hand: the bytes 00 FF 10 split into the six-bit
        // values 0, 15, 60 and 16, which are A, P, 8 and Q. Latin-1 text fails as text, since E9
        // at the end of the input is an incomplete UTF-8 sequence.
        const Case cases[] = {
            // The byte-order mark and the line endings reach the page as stored.
            { "fs_read_file", "utf8.txt", "ok \"\xEF\xBB\xBFline\\r\\nzwei\\n\"" },
            { "fs_read_file", "link.txt", "ok \"\xEF\xBB\xBFline\\r\\nzwei\\n\"" },
            { "fs_read_file", "latin1.txt", "error \"stream did not contain valid UTF-8\"" },
            { "fs_read_file", "empty.txt", "ok \"\"" },
            { "fs_read_file", "folder", "error \"Path is not a file\"" },
            { "fs_read_file", "missing", "error \"Path is not a file\"" },
            { "fs_read_file_base64", "bytes.bin", "ok \"AP8Q\"" },
            { "fs_read_file_base64", "empty.txt", "ok \"\"" },
            { "fs_read_file_base64", "folder", "error \"Path is not a file\"" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{} {}", c.command, c.target));
            EXPECT_EQ(one_path(c.command, path(c.target).string()), c.expected);
        }
        // A device exists and can be opened, but it is not a regular file and is refused like a
        // folder.
        EXPECT_EQ(one_path("fs_read_file", "/dev/null"), "error \"Path is not a file\"");
    }

    TEST_F(FileOperations, WriteCreatesTheParentsAndReplacesTheFileWhole)
    {
        core::JsonValue arguments = core::JsonValue::object();
        arguments["path"] = path("x/y/z.txt").string();
        arguments["contents"] = "first, longer text\r\n";
        EXPECT_EQ(call_with("fs_write_text_file", arguments), "ok null");
        EXPECT_EQ(read("x/y/z.txt"), "first, longer text\r\n");

        // Shorter than the first text, so any of the old content left behind would show at the
        // end.
        arguments["contents"] = "second";
        EXPECT_EQ(call_with("fs_write_text_file", arguments), "ok null");
        EXPECT_EQ(read("x/y/z.txt"), "second");

        // A regular file stands where the parent folder would have to be made, so creating the
        // folder fails before anything is written.
        write("blocker", "a file where a folder should be");
        arguments["path"] = path("blocker/z.txt").string();
        EXPECT_EQ(call_with("fs_write_text_file", arguments), "error \"File exists (os error 17)\"");
        // The length 5 keeps the zero byte in the path. A C call given this path would stop at
        // that byte and write to "nul", which is why the test also checks that no such file
        // appeared.
        arguments["path"] = path("nul").string() + std::string("\0.txt", 5);
        EXPECT_EQ(call_with("fs_write_text_file", arguments), "error \"strings passed to WinAPI cannot contain NULs\"");
        EXPECT_FALSE(fs::exists(path("nul")));
    }

    // The version is the page's own ("sha256:" and the digest of the UTF-8 bytes), so a version
    // stored by the page before still names the same text.
    TEST_F(FileOperations, ConditionalWriteReplacesOnlyTheVersionItWasEditedFrom)
    {
        // These are the versions of the text "abc" and of the empty text. note.md starts empty, so
        // the second one is its true version for the first save.
        const std::string abc = "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        const std::string empty = "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        write("note.md", "");
        write("latin1.md", "caf\xE9");
        fs::create_directories(path("folder"));
        // Saves contents on the condition that the file still has the given version, and returns
        // the command's answer as text.
        auto save = [&](std::string_view target, std::string_view version, std::string_view contents) {
            core::JsonValue arguments = core::JsonValue::object();
            arguments["path"] = path(target).string();
            arguments["expectedVersion"] = std::string(version);
            arguments["contents"] = std::string(contents);
            return call_with("fs_write_text_file_if_unchanged", arguments);
        };
        // A successful save answers with the version of the new text, ready to be the expected
        // version of the next save. The content is null, as the caller already has it.
        EXPECT_EQ(save("note.md", empty, "abc"),
            fmt::format("ok {{\"written\":true,\"version\":\"{}\",\"content\":null}}", abc));
        EXPECT_EQ(read("note.md"), "abc");

        // A version the file has moved on from: nothing is written, and the page learns what is there.
        struct stat before { };
        // Taken before the refused save and compared after it. A file replaced by a new one would
        // show another inode, and one rewritten in place another modification time, even if the
        // text came out the same.
        ASSERT_EQ(::stat(path("note.md").c_str(), &before), 0);
        EXPECT_EQ(save("note.md", empty, "lost"),
            fmt::format("ok {{\"written\":false,\"version\":\"{}\",\"content\":\"abc\"}}", abc));
        struct stat after { };
        ASSERT_EQ(::stat(path("note.md").c_str(), &after), 0);
        EXPECT_EQ(read("note.md"), "abc");
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

        struct Case {
            std::string_view target;
            std::string_view expected;
        };
        const Case cases[] = {
            // Gone from the path: refused, and not made again.
            { "missing.md", "ok {\"written\":false,\"version\":null,\"content\":null}" },
            { "folder", "error \"Path is not a file\"" },
            { "latin1.md", "error \"stream did not contain valid UTF-8\"" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.target);
            EXPECT_EQ(save(c.target, abc, "x"), c.expected);
        }
        EXPECT_FALSE(fs::exists(path("missing.md")));
        EXPECT_EQ(read("latin1.md"), "caf\xE9");
        // Lists the whole folder to show that neither the saves nor the refusals left a temporary
        // file. The names are sorted because a directory is read in no fixed order.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string> { "folder", "latin1.md", "note.md" }));
    }

    // A bare name has an empty parent path, so there is no folder to create and the write must not
    // fail over that. The working folder belongs to the whole process; it is put back before the
    // first ASSERT, which could leave the test early.
    TEST_F(FileOperations, WriteToABareNameGoesToTheWorkingFolder)
    {
        auto old = fs::current_path();
        fs::current_path(m_folder.path());
        auto written = write_text_file("bare.txt", "here");
        fs::current_path(old);
        ASSERT_OK(written);
        EXPECT_EQ(read("bare.txt"), "here");
    }

    // The tree holds a link to a folder and a link to a file, both pointing outside. Removal has
    // to delete the links as entries; going through the first one would delete keep.txt.
    TEST_F(FileOperations, RemoveNeverFollowsALinkOutOfTheTree)
    {
        write("outside/keep.txt", "kept");
        write("tree/a/b/file.txt", "gone");
        fs::create_directory_symlink(path("outside"), path("tree/a/link-to-outside"));
        fs::create_symlink(path("outside/keep.txt"), path("tree/file-link"));
        EXPECT_EQ(one_path("fs_remove_path", path("tree").string()), "ok null");
        // symlink_status looks at the entry itself, so a link left behind would be noticed even if
        // its target were gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path("tree"))));
        EXPECT_EQ(read("outside/keep.txt"), "kept");

        // A link to a folder given itself is removed as the link.
        fs::create_directory_symlink(path("outside"), path("top-link"));
        EXPECT_EQ(one_path("fs_remove_path", path("top-link").string()), "ok null");
        EXPECT_FALSE(fs::exists(fs::symlink_status(path("top-link"))));
        EXPECT_EQ(read("outside/keep.txt"), "kept");

        write("single.txt", "x");
        EXPECT_EQ(one_path("fs_remove_path", path("single.txt").string()), "ok null");
        EXPECT_FALSE(fs::exists(path("single.txt")));

        // A dangling link does not exist, so it is not removed.
        fs::create_symlink(path("nowhere"), path("dangling"));
        EXPECT_EQ(one_path("fs_remove_path", path("dangling").string()), "error \"Path does not exist\"");
        // The refusal leaves the link in place. fs::exists would follow it and report false either
        // way, so the link itself is tested.
        EXPECT_TRUE(fs::is_symlink(path("dangling")));
        EXPECT_EQ(one_path("fs_remove_path", path("missing").string()), "error \"Path does not exist\"");
    }

    // The first call has both faults, a missing source and an existing destination, and the answer
    // names the source; this fixes the order of the checks. A path given as both source and
    // destination counts as an existing destination, so the file is not touched.
    TEST_F(FileOperations, CopyAndMoveCheckTheSourceThenTheDestination)
    {
        write("source.txt", "s");
        write("existing.txt", "e");
        for (std::string_view command : { "fs_copy_path", "fs_move_path" }) {
            SCOPED_TRACE(command);
            EXPECT_EQ(two_paths(command, path("missing").string(), path("existing.txt").string()),
                "error \"Source does not exist\"");
            EXPECT_EQ(two_paths(command, path("source.txt").string(), path("existing.txt").string()),
                "error \"Destination already exists\"");
            EXPECT_EQ(two_paths(command, path("source.txt").string(), path("source.txt").string()),
                "error \"Destination already exists\"");
            EXPECT_EQ(read("existing.txt"), "e");
            EXPECT_EQ(read("source.txt"), "s");
        }
        // A device passes the check for existence but is neither a regular file nor a folder.
        EXPECT_EQ(two_paths("fs_copy_path", "/dev/null", path("device-copy").string()), "error \"Unknown source type\"");
    }

    TEST_F(FileOperations, CopyAFileIntoNewFoldersKeepingItsModeAndTime)
    {
        write("source.sh", "#!/bin/sh\n");
        fs::permissions(path("source.sh"), fs::perms(0750));
        // Access and modification time are set to a moment long past, so a copy stamped with the
        // present time would fail the check below.
        const struct timespec times[2] = { { 1600000000, 0 }, { 1600000000, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path("source.sh").c_str(), times, 0), 0);
        EXPECT_EQ(two_paths("fs_copy_path", path("source.sh").string(), path("new/deeper/copy.sh").string()), "ok null");
        EXPECT_EQ(read("new/deeper/copy.sh"), "#!/bin/sh\n");
        struct stat info { };
        ASSERT_EQ(::stat(path("new/deeper/copy.sh").c_str(), &info), 0);
        // The mask leaves the permission bits alone, as st_mode also holds the file type.
        EXPECT_EQ(info.st_mode & 0777, 0750u);
        EXPECT_EQ(info.st_mtim.tv_sec, 1600000000);
    }

    // The tree has files at two levels, an empty folder and a link to a file. The empty folder
    // must be created although it has no file that would bring it along.
    TEST_F(FileOperations, CopyAFolderTreeFollowingLinksToFiles)
    {
        write("tree/top.txt", "top");
        write("tree/sub/inner.txt", "inner");
        fs::create_directories(path("tree/sub/empty"));
        fs::create_symlink(path("tree/top.txt"), path("tree/sub/file-link"));
        EXPECT_EQ(two_paths("fs_copy_path", path("tree").string(), path("copy").string()), "ok null");
        EXPECT_EQ(read("copy/top.txt"), "top");
        EXPECT_EQ(read("copy/sub/inner.txt"), "inner");
        EXPECT_TRUE(fs::is_directory(path("copy/sub/empty")));
        // A link to a file becomes a plain copy of what it points at.
        EXPECT_FALSE(fs::is_symlink(path("copy/sub/file-link")));
        EXPECT_EQ(read("copy/sub/file-link"), "top");
    }

    // Unlike a link to a file, a link to a folder inside the tree ends the copy with an error.
    // Nothing may appear under its name, neither a link nor a folder with the contents of outside.
    // Whether a.txt was copied by then is left open, since the listing order is not fixed.
    TEST_F(FileOperations, CopyStopsAtALinkToAFolderInsideTheTree)
    {
        write("outside/o.txt", "o");
        write("tree/a.txt", "a");
        fs::create_directory_symlink(path("outside"), path("tree/z-link"));
        EXPECT_EQ(two_paths("fs_copy_path", path("tree").string(), path("copy").string()),
            "error \"Is a directory (os error 21)\"");
        EXPECT_FALSE(fs::exists(fs::symlink_status(path("copy/z-link"))));
        EXPECT_FALSE(fs::exists(path("copy/z-link/o.txt")));
    }

    // Opening a named pipe for reading waits until someone opens it for writing, and here nobody
    // does. The copy therefore has to check the kind of the entry before opening it, or this test
    // would hang.
    TEST_F(FileOperations, CopyEndsAtANamedPipeInsteadOfWaitingOnIt)
    {
        write("tree/a.txt", "a");
        ASSERT_EQ(::mkfifo(path("tree/pipe").c_str(), 0600), 0);
        EXPECT_EQ(two_paths("fs_copy_path", path("tree").string(), path("copy").string()),
            "error \"the source path is not an existing regular file\"");
        EXPECT_FALSE(fs::exists(path("copy/pipe")));
    }

    // Here the source itself is the link. The destination folder is made before the error is met,
    // so an empty folder remains; the linked files are not copied.
    TEST_F(FileOperations, CopyFromALinkToAFolderCreatesTheDestinationOnly)
    {
        write("real/a.txt", "a");
        fs::create_directory_symlink(path("real"), path("link"));
        EXPECT_EQ(two_paths("fs_copy_path", path("link").string(), path("copy").string()),
            "error \"Is a directory (os error 21)\"");
        EXPECT_TRUE(fs::is_directory(path("copy")));
        EXPECT_TRUE(fs::is_empty(path("copy")));
    }

    // A copy into its own source could find its own output while listing the tree. The cases reach
    // the inside directly, through folders that do not exist yet, through "..", through a link and
    // with a trailing slash on the source, so comparing the two paths as plain text would not be
    // enough.
    TEST_F(FileOperations, CopyRefusesADestinationInsideTheSource)
    {
        write("tree/a.txt", "a");
        fs::create_directories(path("tree/sub"));
        fs::create_directory_symlink(path("tree"), path("alias"));
        struct Case {
            std::string from;
            std::string to;
        };
        const Case cases[] = {
            { path("tree").string(), path("tree/copy").string() },
            { path("tree").string(), path("tree/sub/deeper/copy").string() },
            { path("tree").string(), path("tree/sub/../copy").string() },
            // Reached through a link, the destination still lies inside the source.
            { path("tree").string(), path("alias/copy").string() },
            { path("tree").string() + "/", path("tree/copy2").string() },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.to);
            EXPECT_EQ(two_paths("fs_copy_path", c.from, c.to), "error \"Cannot copy a folder into itself\"");
        }
        // The refusal must come before any folder is made: tree/sub/deeper would be the first
        // trace of a check done too late.
        EXPECT_FALSE(fs::exists(path("tree/copy")));
        EXPECT_FALSE(fs::exists(path("tree/sub/deeper")));
        // A sibling whose name begins with the source's is not inside it.
        EXPECT_EQ(two_paths("fs_copy_path", path("tree").string(), path("tree-copy").string()), "ok null");
        EXPECT_EQ(read("tree-copy/a.txt"), "a");
    }

    TEST_F(FileOperations, CopyKeepsAFolderItCannotListAsAnEmptyOne)
    {
        if (::geteuid() == 0)
            GTEST_SKIP() << "permissions do not bind the superuser";
        write("tree/closed/secret.txt", "s");
        write("tree/open.txt", "o");
        // With write and execute but no read permission the folder can be entered but not listed.
        fs::permissions(path("tree/closed"), fs::perms::owner_write | fs::perms::owner_exec);
        // The copy succeeds even so: the closed folder arrives empty, the missing content is not
        // reported, and the rest of the tree is still copied.
        EXPECT_EQ(two_paths("fs_copy_path", path("tree").string(), path("copy").string()), "ok null");
        EXPECT_TRUE(fs::is_directory(path("copy/closed")));
        EXPECT_TRUE(fs::is_empty(path("copy/closed")));
        EXPECT_EQ(read("copy/open.txt"), "o");
    }

    // The move makes new/parent first and then renames the folder as a whole, so its files come
    // along and the old name is gone.
    TEST_F(FileOperations, MoveRenamesCreatingTheParents)
    {
        write("tree/a.txt", "a");
        EXPECT_EQ(two_paths("fs_move_path", path("tree").string(), path("new/parent/tree").string()), "ok null");
        EXPECT_EQ(read("new/parent/tree/a.txt"), "a");
        EXPECT_FALSE(fs::exists(path("tree")));
        // The kernel refuses to move a folder into itself.
        EXPECT_EQ(two_paths("fs_move_path", path("new").string(), path("new/parent/inside").string()),
            "error \"Invalid argument (os error 22)\"");
    }

    TEST_F(FileOperations, MoveAcrossFileSystemsCopiesThenRemovesTheSource)
    {
        write("tree/a.txt", "a");
        write("tree/sub/b.txt", "b");
        write("file.txt", "f");
        int renames = 0;
        // Stands in for the rename and returns an error number without touching the disk. EXDEV is
        // what the system gives when source and destination lie on different file systems, so the
        // copying path can be tested on one disk.
        auto cross_device = [&](const std::string&, const std::string&) {
            ++renames;
            return EXDEV;
        };
        ASSERT_OK(move_path(path("tree").string(), path("moved").string(), cross_device));
        EXPECT_EQ(read("moved/a.txt"), "a");
        EXPECT_EQ(read("moved/sub/b.txt"), "b");
        EXPECT_FALSE(fs::exists(path("tree")));
        ASSERT_OK(move_path(path("file.txt").string(), path("out/file.txt").string(), cross_device));
        EXPECT_EQ(read("out/file.txt"), "f");
        EXPECT_FALSE(fs::exists(path("file.txt")));
        // One attempt for each of the two moves: the fallback does not try the rename again for
        // the entries of the tree.
        EXPECT_EQ(renames, 2);

        // Any other failure of the rename is answered as it is, and nothing is copied.
        write("kept.txt", "k");
        // EACCES must not start the copy, or a move that was denied would still leave a second
        // file behind.
        auto refused = move_path(path("kept.txt").string(), path("other.txt").string(),
            [](const std::string&, const std::string&) { return EACCES; });
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().text, "Permission denied (os error 13)");
        EXPECT_FALSE(fs::exists(path("other.txt")));
        EXPECT_EQ(read("kept.txt"), "k");
    }

    // Repeats the move across file systems with the real rename, into memory and back, so the
    // fallback runs in both directions.
    TEST_F(FileOperations, MoveBetweenATmpfsAndTheDisk)
    {
        struct stat shared { }, here { };
        // Needs two different device numbers; with one file system a plain rename would succeed
        // and the test would prove nothing about the fallback.
        if (::stat("/dev/shm", &shared) != 0 || ::stat(m_folder.path().c_str(), &here) != 0 || shared.st_dev == here.st_dev)
            GTEST_SKIP() << "no second file system beside the temporary folder";
        // A second folder on the tmpfs, removed with its contents when the test ends.
        zorva::testing::TempFolder memory_folder("/dev/shm");
        ASSERT_FALSE(memory_folder.path().empty());
        const fs::path& memory = memory_folder.path();
        write("tree/a.txt", "a");
        write("tree/sub/b.txt", "b");
        // Both moves and the readings after them are collected before the first check. The second
        // move starts from the result of the first, so a failure of the first shows in both
        // answers.
        std::string first = two_paths("fs_move_path", path("tree").string(), (memory / "tree").string());
        std::string second = two_paths("fs_move_path", (memory / "tree").string(), path("back").string());
        std::string a = read("back/a.txt");
        std::string b = read("back/sub/b.txt");
        // The second move has to remove its source as well, so nothing may stay on the tmpfs.
        bool left_in_memory = fs::exists(memory / "tree");
        EXPECT_EQ(first, "ok null");
        EXPECT_EQ(second, "ok null");
        EXPECT_EQ(a, "a");
        EXPECT_EQ(b, "b");
        EXPECT_FALSE(left_in_memory);
        EXPECT_FALSE(fs::exists(path("tree")));
    }

} // namespace
} // namespace zorva::files
