#include "core/files.h"

#include <algorithm>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/io_error.h"
#include "support/temp_folder.h"
#include "support/result_checks.h"

namespace zorva::core {
namespace {

class FilesTest : public ::testing::Test {
protected:
    void put(const std::filesystem::path& path, std::string_view bytes)
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    std::vector<std::string> names_in(const std::filesystem::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    testing::TempFolder m_folder;
};

TEST_F(FilesTest, ReadsTextOnlyWhenItIsUtf8)
{
    struct Case {
        std::string_view name;
        std::string_view bytes;
        std::optional<std::string_view> error;
    };
    const Case cases[] = {
        { "empty", "", std::nullopt },
        { "bom", "\xEF\xBB\xBFhi\r\n", std::nullopt }, // the byte-order mark and CRLF stay
        { "euro", "\xE2\x82\xAC 5", std::nullopt }, { "latin1", "caf\xE9", kInvalidUtf8Text },
        { "cut", "\xE2\x82", kInvalidUtf8Text }, // a sequence cut off by the end of the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = m_folder / c.name;
        put(path, c.bytes);
        auto text = read_file_text(path);
        if (c.error) {
            ASSERT_FALSE(text.ok());
            EXPECT_EQ(text.error().text, *c.error);
            auto bytes = read_file_bytes(path);
            ASSERT_OK(bytes);
            EXPECT_EQ(bytes.value(), c.bytes);
        } else {
            ASSERT_OK(text);
            EXPECT_EQ(text.value(), c.bytes);
        }
    }
}

TEST_F(FilesTest, ReadFailuresAnswerTheOsErrorText)
{
    auto missing = read_file_text(m_folder / "missing.txt");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");

    auto folder = read_file_bytes(m_folder.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().text, "Is a directory (os error 21)");
}

TEST_F(FilesTest, ReadIfExistsTreatsUnreadableMetadataAsMissing)
{
    auto missing = read_file_text_if_exists(m_folder / "missing.json");
    ASSERT_OK(missing);
    EXPECT_FALSE(missing.value().has_value());

    std::filesystem::create_symlink(m_folder / "nowhere", m_folder / "dangling");
    auto dangling = read_file_text_if_exists(m_folder / "dangling");
    ASSERT_OK(dangling);
    EXPECT_FALSE(dangling.value().has_value());

    put(m_folder / "present.json", "{}");
    auto present = read_file_text_if_exists(m_folder / "present.json");
    ASSERT_OK(present);
    EXPECT_EQ(present.value(), std::optional<std::string>("{}"));

    // A folder has metadata, so it is read, and the read fails.
    auto folder = read_file_text_if_exists(m_folder.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().text, "Is a directory (os error 21)");
}

TEST_F(FilesTest, AtomicWriteReplacesContentAndLeavesNoTemporaryFile)
{
    auto path = m_folder / "store.json";
    ASSERT_OK(write_file_atomic(path, "first version, longer than the second"));
    ASSERT_OK(write_file_atomic(path, "second"));
    EXPECT_EQ(read_file_bytes(path).value(), "second");
    ASSERT_OK(write_file_atomic(path, ""));
    EXPECT_EQ(read_file_bytes(path).value(), "");
    EXPECT_EQ(names_in(m_folder.path()), std::vector<std::string> { "store.json" });
}

TEST_F(FilesTest, AtomicWriteKeepsPermissionsAndFollowsLinks)
{
    auto path = m_folder / "secret.json";
    put(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_OK(write_file_atomic(path, "new"));
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    auto link = m_folder / "link.json";
    std::filesystem::create_symlink(path, link);
    ASSERT_OK(write_file_atomic(link, "through the link"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_file_bytes(path).value(), "through the link");
}

TEST_F(FilesTest, AtomicWriteRefusesAReadOnlyFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    auto path = m_folder / "read-only.txt";
    put(path, "kept");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    auto written = write_file_atomic(path, "replaced");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().text, "Permission denied (os error 13)");
    EXPECT_EQ(read_file_bytes(path).value(), "kept");
}

TEST_F(FilesTest, AtomicWriteFailureLeavesTargetAndFolderAsTheyWere)
{
    auto missing_folder = write_file_atomic(m_folder / "absent" / "file.json", "x");
    ASSERT_FALSE(missing_folder.ok());
    EXPECT_EQ(missing_folder.error().text, "No such file or directory (os error 2)");

    // Renaming a file over a folder fails after the temporary file was written.
    std::filesystem::create_directory(m_folder / "taken");
    auto over_folder = write_file_atomic(m_folder / "taken", "x");
    ASSERT_FALSE(over_folder.ok());
    EXPECT_EQ(over_folder.error().text, "Is a directory (os error 21)");
    EXPECT_EQ(names_in(m_folder.path()), std::vector<std::string> { "taken" });
    EXPECT_TRUE(std::filesystem::is_empty(m_folder / "taken"));
}

TEST_F(FilesTest, RemovesOnlyStaleTemporariesOfOurs)
{
    namespace fs = std::filesystem;
    auto old = [](const fs::path& path) {
        timespec times[2] = { { 0, UTIME_OMIT }, { ::time(nullptr) - 120, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    auto folder = m_folder / "store";
    auto outside = m_folder / "outside";
    fs::create_directories(folder);
    fs::create_directories(outside);
    put(outside / "keep.txt", "keep");

    put(folder / ".zorva-tmp-file01", "partial");
    fs::create_directories(folder / ".zorva-tmp-dir001" / "inner");
    fs::create_symlink(outside / "keep.txt", folder / ".zorva-tmp-dir001" / "inner" / "link");
    fs::create_directory_symlink(outside, folder / ".zorva-tmp-link01");
    put(folder / ".zorva-tmp-fresh1", "in use");
    put(folder / ".zorva-tmp-", "bare prefix");
    put(folder / "data.zorva-tmp-x", "not ours");
    put(folder / ".data.json.tmp-abcdef", "not ours");
    put(folder / ".zorva-tmp-vetoed", "refused by the extra test");
    for (auto name :
        { ".zorva-tmp-file01", ".zorva-tmp-dir001", ".zorva-tmp-link01", ".zorva-tmp-", "data.zorva-tmp-x",
            ".data.json.tmp-abcdef", ".zorva-tmp-vetoed" })
        old(folder / name);

    remove_stale_temporaries(folder, kTemporaryPrefix, kStaleTemporaryAge,
        [](std::string_view name) { return name != ".zorva-tmp-vetoed"; });
    EXPECT_EQ(names_in(folder),
        (std::vector<std::string> {
            ".data.json.tmp-abcdef", ".zorva-tmp-", ".zorva-tmp-fresh1", ".zorva-tmp-vetoed", "data.zorva-tmp-x" }));
    EXPECT_EQ(names_in(outside), std::vector<std::string> { "keep.txt" });
    remove_stale_temporaries(m_folder / "absent"); // nothing to do, nothing fails
}

TEST_F(FilesTest, ResolvesLinksBeforeTheContainmentTest)
{
    namespace fs = std::filesystem;
    auto base = m_folder / "base";
    fs::create_directories(base / "inner");
    fs::create_directories(m_folder / "elsewhere");
    fs::create_directory_symlink(m_folder / "elsewhere", base / "out");
    fs::create_directory_symlink("inner", base / "in");
    fs::create_directory_symlink(base, m_folder / "base-link");
    struct Case {
        fs::path full;
        fs::path base;
        bool inside;
    };
    const Case cases[] = {
        { base / "inner" / "f", base, true },
        { base / "in" / "f", base, true },
        { base / "missing" / "deeper", base, true },
        { base / "out" / "f", base, false },
        { base / "inner" / ".." / ".." / "f", base, false },
        { base / "f", m_folder / "base-link", true }, // the base itself may be reached through a link
        { m_folder / "base-link" / "out" / "f", base, false },
        { m_folder / "basement", base, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.full.string());
        auto inside = resolves_within(c.full, c.base);
        ASSERT_OK(inside);
        EXPECT_EQ(inside.value(), c.inside);
    }
}

TEST_F(FilesTest, KindTestsFollowLinksAndNameNothingWithANul)
{
    namespace fs = std::filesystem;
    fs::create_directories(m_folder / "folder");
    put(m_folder / "file", "x");
    fs::create_symlink(m_folder / "file", m_folder / "to-file");
    fs::create_directory_symlink(m_folder / "folder", m_folder / "to-folder");
    fs::create_symlink(m_folder / "missing", m_folder / "dangling");
    ASSERT_EQ(::mkfifo((m_folder / "fifo").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        bool exists;
        bool folder;
        bool file;
        bool exists_itself;
    };
    const Case cases[] = {
        { m_folder / "folder", true, true, false, true },
        { m_folder / "file", true, false, true, true },
        { m_folder / "to-file", true, false, true, true },
        { m_folder / "to-folder", true, true, false, true },
        { m_folder / "dangling", false, false, false, true },
        { m_folder / "fifo", true, false, false, true }, // neither kind
        { m_folder / "missing", false, false, false, false },
        { m_folder / "file" / "below", false, false, false, false },
        // The system would stop reading at the NUL and so test "file" instead.
        { fs::path((m_folder / "file").string() + std::string("\0tail", 5)), false, false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(path_exists(c.path), c.exists);
        EXPECT_EQ(is_folder(c.path), c.folder);
        EXPECT_EQ(is_file(c.path), c.file);
        EXPECT_EQ(exists_no_follow(c.path), c.exists_itself);
    }
}

TEST_F(FilesTest, CreateDirectoriesMakesMissingParents)
{
    auto deep = m_folder / "a" / "b" / "c";
    ASSERT_OK(core::create_directories(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_OK(core::create_directories(deep)); // already there
    EXPECT_OK(core::create_directories(m_folder / "a/b/c/"));

    put(m_folder / "file", "x");
    auto over_file = core::create_directories(m_folder / "file");
    ASSERT_FALSE(over_file.ok());
    EXPECT_EQ(over_file.error().text, "File exists (os error 17)");
    auto under_file = core::create_directories(m_folder / "file" / "child");
    ASSERT_FALSE(under_file.ok());
    EXPECT_EQ(under_file.error().text, "Not a directory (os error 20)");
}

} // namespace
} // namespace zorva::core
