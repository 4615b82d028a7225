/*
 * Builds small folder trees on disk and checks how they are listed: the order, the fields of an
 * entry, links, odd names and refusals. Tests either call read_folder and look at its entries, or
 * go through the fs_read_dir command and compare the whole answer text; one hands made-up entries
 * straight to sort_folder_entries. A tree has to be finished before it is read, and a modification
 * time is set after the file is written, since writing would change it again.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/folder_entries.h"
#include "files/support/files_fixture.h"
#include "support/result_checks.h"

namespace zorva::files {
namespace {

    namespace fs = std::filesystem;

    using testing::FilesTest;
    using testing::json_string;

    // Keeps the order of the entries, so comparing the result with a list checks the sorting as
    // well as the names.
    std::vector<std::string> names_of(const std::vector<FsDirEntry>& entries)
    {
        std::vector<std::string> names;
        for (const auto& entry : entries)
            names.push_back(entry.name);
        return names;
    }

    // Gives the access and the modification time the same moment; a link would be stamped itself,
    // not its target. ASSERT_EQ leaves a function with a plain return, so this one must be void,
    // and a failure here marks the test as failed without stopping the caller.
    void set_modified(const fs::path& path, time_t seconds, long nanoseconds)
    {
        const struct timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    class ReadDir : public FilesTest { };

    TEST_F(ReadDir, SortsFoldersFirstThenLowerCasedNamesInByteOrder)
    {
        struct Case {
            std::string_view label;
            std::vector<std::string> files;
            std::vector<std::string> folders;
            std::vector<std::string> expected;
        };
        // In the first case the folders y and Z come before the files, and within each group the
        // lower-cased names decide: y before z, then a, b, c. In the last case the bytes are 2D
        // for the hyphen, 2E for the dot and 5F for the underscore.
        const Case cases[] = {
            { "folders first, case ignored", { "B", "a", "c" }, { "Z", "y" }, { "y", "Z", "a", "B", "c" } },
            { "a prefix goes first", { "abc", "ab" }, {}, { "ab", "abc" } },
            // É lower-cases to é (C3 A9), which sorts after z (7A).
            { "byte order after lower-casing", { "\xC3\x89", "z", "e" }, {}, { "e", "z", "\xC3\x89" } },
            // Greek capital tau (CE A4) lower-cases to CF 84, after sigma (CF 83): full lower-casing,
            // not only A to Z.
            { "full Unicode lower-casing", { "\xCE\xA4", "\xCF\x83" }, {}, { "\xCF\x83", "\xCE\xA4" } },
            { "punctuation by its byte", { "a_b", "a-b", "a.b" }, {}, { "a-b", "a.b", "a_b" } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            // The label doubles as the folder name, so labels must differ and hold no slash;
            // otherwise the files of one case would show up in the listing of another.
            fs::path folder = path(c.label);
            fs::create_directories(folder);
            for (const auto& name : c.files)
                std::ofstream(folder / name) << "x";
            for (const auto& name : c.folders)
                fs::create_directories(folder / name);
            auto entries = read_folder(folder.string());
            // Leaves the test on an error, before value() is used on a result that holds none.
            ASSERT_OK(entries);
            EXPECT_EQ(names_of(entries.value()), c.expected);
        }
    }

    TEST_F(ReadDir, KeepsTheListingOrderOfEqualKeys)
    {
        // The second field, the path, serves as a tag for the starting position. The folder d
        // moves to the front although its name sorts last; the other three share the key "a" and
        // must stay in the order 1, 2, 4, which only a stable sort promises.
        std::vector<FsDirEntry> entries {
            { "A", "1", false, 0, 0 }, { "a", "2", false, 0, 0 }, { "d", "3", true, 0, 0 }, { "A", "4", false, 0, 0 } };
        sort_folder_entries(entries);
        std::vector<std::string> paths;
        for (const auto& entry : entries)
            paths.push_back(entry.path);
        EXPECT_EQ(paths, (std::vector<std::string> { "3", "1", "2", "4" }));
        // The comparison means "goes strictly before". It has to answer false for equal keys,
        // because the standard sorting algorithms require a strict ordering.
        EXPECT_TRUE(compare_folder_entries(entries[0], entries[1]));
        EXPECT_FALSE(compare_folder_entries(entries[1], entries[2])); // "A" and "a" are equal keys
    }

    TEST_F(ReadDir, DescribesLinksAsLinksAndTimesBefore1970AsNull)
    {
        fs::create_directories(path("list/target-folder"));
        write("list/file.txt", "12345");
        write("outside/real", "abc");
        fs::create_directory_symlink(path("outside"), path("list/folder-link"));
        // The link text is relative, so it is resolved from the folder that holds the link. Its 8
        // characters are also the size expected for this entry below, not the 5 bytes of the file
        // it leads to.
        fs::create_symlink("file.txt", path("list/file-link"));
        fs::create_symlink("missing", path("list/dangling"));
        write("list/old", "o");
        set_modified(path("list/old"), -315619200, 0); // 1960-01-01
        write("list/epoch", "e");
        set_modified(path("list/epoch"), 0, 0);
        write("list/later", "l");
        // The nanoseconds are chosen to show that part of a millisecond is cut off, not rounded:
        // 987654321 ns is 987.65 ms, and 987 is expected.
        set_modified(path("list/later"), 1700000000, 987654321);

        auto entries = read_folder(path("list").string());
        ASSERT_OK(entries);
        // Looking entries up by name keeps these checks independent of the sort order.
        std::map<std::string, FsDirEntry> by_name;
        for (const auto& entry : entries.value())
            by_name[entry.name] = entry;

        EXPECT_TRUE(by_name["target-folder"].is_dir);
        // A folder reports 0, whatever size the file system gives for the folder itself.
        EXPECT_EQ(by_name["target-folder"].size, 0u);
        EXPECT_EQ(by_name["file.txt"].size, 5u);
        // A link is not followed: it is no folder, and its size is that of the link itself (the
        // length of the text it holds).
        EXPECT_FALSE(by_name["folder-link"].is_dir);
        EXPECT_EQ(by_name["folder-link"].size, path("outside").string().size());
        EXPECT_EQ(by_name["file-link"].size, std::string("file.txt").size());
        EXPECT_FALSE(by_name["dangling"].is_dir);
        // The milliseconds are unsigned, so a moment before the epoch has no value to carry. The
        // epoch itself is still a real value, 0, and must not be confused with null.
        EXPECT_EQ(by_name["old"].modified_ms, std::nullopt);
        EXPECT_EQ(by_name["epoch"].modified_ms, std::optional<std::uint64_t>(0));
        EXPECT_EQ(by_name["later"].modified_ms, std::optional<std::uint64_t>(1700000000987));
        EXPECT_EQ(by_name["later"].path, path("list/later").string());
    }

    TEST_F(ReadDir, AnswersTheRecordsInKeyOrderThroughTheCommand)
    {
        write("one/f", "ab");
        // One second and half a millisecond: 1000.5 ms, answered as 1000.
        set_modified(path("one/f"), 1, 500000);
        std::string listed = path("one").string();
        // Doubled braces are literal ones for fmt::format; the single pair takes the path as
        // quoted JSON text. Comparing the whole string also fixes the key names and their order.
        std::string expected = fmt::format(
            R"(ok [{{"name":"f","path":{},"isDir":false,"size":2,"modifiedMs":1000}}])", json_string(listed + "/f"));
        EXPECT_EQ(call("fs_read_dir", fmt::format(R"({{"path":{}}})", json_string(listed))), expected);
        // A path that already ends in a separator gets none added.
        EXPECT_EQ(call("fs_read_dir", fmt::format(R"({{"path":{}}})", json_string(listed + "/"))), expected);
    }

    TEST_F(ReadDir, RefusesWhatIsNoFolderAndListsThroughALinkToOne)
    {
        write("file", "x");
        fs::create_directories(path("real"));
        write("real/inner", "x");
        fs::create_directory_symlink(path("real"), path("link"));
        fs::create_directories(path("empty"));
        struct Case {
            std::string path;
            std::string expected;
        };
        // The last path holds a NUL, and the explicit length 2 keeps it in the string. A system
        // call would stop reading at the NUL and see the existing folder "real", so the expected
        // refusal shows that the path is not silently cut short.
        const Case cases[] = {
            { path("missing").string(), "error \"Path is not a directory\"" },
            { path("file").string(), "error \"Path is not a directory\"" },
            { path("empty").string(), "ok []" },
            { path("real").string() + std::string("\0x", 2), "error \"Path is not a directory\"" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            // Building the arguments as a value lets the NUL reach the command without being
            // written as JSON text by hand.
            core::JsonValue arguments = core::JsonValue::object();
            arguments["path"] = c.path;
            EXPECT_EQ(call_with("fs_read_dir", arguments), c.expected);
        }
        // Although a link inside a listing is not followed, a link given as the folder to list is.
        // The paths of the entries keep the name of the link instead of the folder it leads to.
        auto through_link = read_folder(path("link").string());
        ASSERT_OK(through_link);
        ASSERT_EQ(through_link.value().size(), 1u);
        EXPECT_EQ(through_link.value()[0].path, path("link/inner").string());
    }

    TEST_F(ReadDir, ReplacesBytesOfNamesThatAreNotUtf8)
    {
        // The byte E9 starts a three-byte sequence in UTF-8, and nothing follows it here, so the
        // name is not valid text. The file system must accept names as raw bytes for this file to
        // exist.
        write("bad/caf\xE9", "x");
        auto entries = read_folder(path("bad").string());
        ASSERT_OK(entries);
        ASSERT_EQ(entries.value().size(), 1u);
        // The stray byte becomes U+FFFD, encoded as EF BF BD, in the name and in the path alike.
        EXPECT_EQ(entries.value()[0].name, "caf\xEF\xBF\xBD");
        EXPECT_EQ(entries.value()[0].path, path("bad").string() + "/caf\xEF\xBF\xBD");
    }

    TEST_F(ReadDir, FailsWithTheSystemTextForAFolderItCannotOpen)
    {
        // The superuser may read a folder whatever its mode, so the failure expected below would
        // not occur.
        if (::geteuid() == 0)
            GTEST_SKIP() << "permissions do not bind the superuser";
        fs::create_directories(path("closed"));
        fs::permissions(path("closed"), fs::perms::none);
        auto entries = read_folder(path("closed").string());
        // Asking whether a path is a folder needs no permission on the folder itself, so the
        // answer is the system's own error from opening it, not "Path is not a directory".
        ASSERT_FALSE(entries.ok());
        EXPECT_EQ(entries.error().text, "Permission denied (os error 13)");
    }

} // namespace
} // namespace zorva::files
