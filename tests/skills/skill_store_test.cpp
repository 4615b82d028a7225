/*
 * Checks the functions that turn skill names into folder names and back, resolve skill ids to
 * paths, read and write a skill's metadata, and copy folders and file content. The pure text
 * functions run over tables of input and expected output. The tests that touch the disk share a
 * fixture with a temporary folder, and GoogleTest builds a new fixture object for each of them, so
 * no files pass from one test to the next. Links, FIFOs and files with holes are made for real,
 * which ties these tests to a POSIX system.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "skills/file_system.h"
#include "skills/skill_store.h"
#include "support/temp_folder.h"
#include "support/result_checks.h"

namespace zorva::skills {
namespace {

namespace fs = std::filesystem;

// Runs of spaces and hyphens shrink to one hyphen and vanish at both ends; letters and numbers
// stay, in lower case where they have one. The other characters in the table become one underscore
// per code point, so the four bytes of the emoji give a single `_`. A name such as `---` leaves an
// empty slug, which a caller has to expect.
TEST(SkillFolderSlug, MapsLettersSpacesAndEverythingElse)
{
    struct Case {
        std::string_view name;
        std::string_view slug;
    };
    const Case cases[] = {
        { "Hello World", "hello-world" },
        { "  --My  Skill--  ", "my-skill" },
        { "Q&A Tips!", "q_a-tips_" },
        { "a_b-c", "a_b-c" },
        { "Ärger Über", "ärger-über" },
        { "Notes 2.0", "notes-2_0" },
        { "Tab\there", "tab_here" },
        { "---", "" },
        { "   ", "" },
        { "\xF0\x9F\x98\x80", "_" }, // an emoji
        { "x---y", "x-y" },
        { "\xC4\xB0x", "i\xCC\x87x" }, // İ lower-cases to i and a combining dot
        { "\xC7\x85", "\xC7\x85" }, // title-case Dž has no Uppercase property
        { "\xC2\xBD cup", "\xC2\xBD-cup" }, // ½ is a number (No)
        { "a/b\\c:d.e", "a_b_c_d_e" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(skill_folder_slug(c.name), c.slug);
    }
}

// Each hyphen becomes one space and only the ends are trimmed, so `a--b` keeps two spaces. This
// does not undo the slug: `Q&A Tips!` is stored as `q_a-tips_` and would read back as `q_a tips_`.
TEST(DisplayNameFromFolder, TurnsHyphensIntoSpacesAndTrims)
{
    EXPECT_EQ(display_name_from_folder("my-first-skill"), "my first skill");
    EXPECT_EQ(display_name_from_folder("-x-"), "x");
    EXPECT_EQ(display_name_from_folder("a--b"), "a  b");
    EXPECT_EQ(display_name_from_folder("Front_End"), "Front_End");
}

// An id is either one folder name or `builtin/` and one folder name. Anything that could name a
// deeper folder, a parent or the skills folder itself gives nullopt instead of a path.
TEST(SkillFolderOf, NamesOnlySingleFoldersInsideTheSkillsFolder)
{
    const fs::path skills = "/s";
    EXPECT_EQ(skill_folder_of(skills, "builtin/x"), fs::path("/s/builtin/x"));
    EXPECT_EQ(skill_folder_of(skills, "my-skill"), fs::path("/s/my-skill"));
    EXPECT_EQ(skill_folder_of(skills, ".hidden"), fs::path("/s/.hidden"));
    // The two explicit lengths keep the NUL inside the view. Taken as bare literals, the first
    // would end at `..` and repeat an earlier entry, and the second would end at `x`, a plain
    // folder name.
    const std::string_view refused[]
        = { "", "Builtin/x", "builtin\\x", "a/b", "..", ".", "../x", "C:x", "/etc", "builtin/", "builtin/..",
              "builtin/a/b", std::string_view("..\0", 3), std::string_view("x\0/../y", 7) };
    for (auto id : refused) {
        SCOPED_TRACE(std::string(id));
        EXPECT_EQ(skill_folder_of(skills, id), std::nullopt);
    }
    EXPECT_TRUE(is_builtin_id("builtin/x"));
    EXPECT_FALSE(is_builtin_id("Builtin/x"));
}

class SkillMetaFile : public ::testing::Test {
protected:
    // The stream is a temporary, so the file is flushed and closed at the end of that statement,
    // before the caller reads it.
    fs::path with(std::string_view text)
    {
        fs::path file = m_folder / "_meta.json";
        std::ofstream(file) << text;
        return file;
    }
    zorva::testing::TempFolder m_folder;
};

// Reading metadata reports no error; it falls back instead. A missing file, or valid JSON without
// a flag, takes the caller's default, while text that does not parse gives false whatever the
// default. `isBuiltIn` wins over `builtin`, even when its value has the wrong type. Times are kept
// as text without a check, so `not a time` comes back unchanged, but the number 5 is replaced by
// now.
TEST_F(SkillMetaFile, FallsBackForEveryProblem)
{
    struct Case {
        std::optional<std::string_view> text; // nullopt: no file
        // The rows with broken text pass true here, so their false result cannot have come from
        // the default.
        bool builtin_default;
        bool is_built_in;
        std::optional<std::string_view> created; // nullopt: now
        std::optional<std::string_view> updated;
    };
    const Case cases[] = {
        { std::nullopt, true, true, {}, {} },
        { std::nullopt, false, false, {}, {} },
        { "", true, false, {}, {} },
        { "{broken", true, false, {}, {} },
        { "{} x", true, false, {}, {} },
        { "[]", true, true, {}, {} },
        { R"({"isBuiltIn":false,"builtin":true})", true, false, {}, {} },
        { R"({"builtin":true})", false, true, {}, {} },
        { R"({"isBuiltIn":"yes","builtin":true})", false, false, {}, {} },
        { R"({"createdAt":5,"updatedAt":"not a time"})", false, false, {}, "not a time" },
        { R"({"isBuiltIn":true,"createdAt":"a","updatedAt":"b"})", false, true, "a", "b" },
        { "\xFF", true, false, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(no file)"));
        // The rows share one folder. Without this, a row that has no file would read the one left
        // by a row before it.
        fs::remove(m_folder / "_meta.json");
        fs::path path = c.text ? with(*c.text) : m_folder / "_meta.json";
        SkillMeta meta = read_skill_meta(path, c.builtin_default);
        EXPECT_EQ(meta.is_built_in, c.is_built_in);
        if (c.created) {
            EXPECT_EQ(meta.created_at, *c.created);
        }
        if (c.updated) {
            EXPECT_EQ(meta.updated_at, *c.updated);
        }
        // When neither time comes from the file, both stand for now and must match, which two
        // separate clock readings would not promise.
        if (!c.created && !c.updated) {
            EXPECT_EQ(meta.created_at, meta.updated_at);
        }
        EXPECT_FALSE(meta.created_at.empty());
    }
}

TEST_F(SkillMetaFile, NeverReadsAFifo)
{
    // The default passed below is true, so a false flag shows that a FIFO is treated as an
    // unreadable file and not as a missing one.
    fs::path fifo = m_folder / "_meta.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // An ordinary open would wait for a writer forever.
    EXPECT_FALSE(read_skill_meta(fifo, true).is_built_in);
    // The texts carry the Linux error numbers: EINVAL for the FIFO and EISDIR for the folder.
    EXPECT_EQ(read_regular_file(fifo).error().text, "Invalid argument (os error 22)");
    EXPECT_EQ(read_regular_file(m_folder.path()).error().text, "Is a directory (os error 21)");
}

// The key order is not alphabetical, so a writer that sorts its keys would break this layout. The
// text ends at the brace, with no line break.
TEST(SkillMetaJson, WritesFiveLinesInKeyOrder)
{
    SkillMeta meta { false, "2026-01-02T03:04:05+00:00", "2026-01-02T03:04:05+00:00" };
    EXPECT_EQ(skill_meta_json(meta),
        "{\n  \"isBuiltIn\": false,\n  \"createdAt\": \"2026-01-02T03:04:05+00:00\",\n  \"updatedAt\": "
        "\"2026-01-02T03:04:05+00:00\"\n}");
    SkillMeta fresh = new_skill_meta();
    EXPECT_FALSE(fresh.is_built_in);
    EXPECT_EQ(fresh.created_at, fresh.updated_at);
}

// Copying merges into a target that already exists: `a.md` is overwritten, `keep.md` has no
// counterpart in the source and stays, and links and FIFOs are left out.
TEST_F(SkillMetaFile, CopyDirRecursiveKeepsTargetAndCopiesNoLink)
{
    fs::path source = m_folder / "source";
    fs::create_directories(source / "sub");
    std::ofstream(source / "a.md") << "new";
    std::ofstream(source / "sub" / "b.md") << "b";
    fs::create_symlink(source / "a.md", source / "link.md");
    ASSERT_EQ(::mkfifo((source / "pipe").c_str(), 0644), 0);
    fs::path target = m_folder / "target";
    fs::create_directories(target);
    std::ofstream(target / "a.md") << "old";
    std::ofstream(target / "keep.md") << "keep";

    ASSERT_OK(copy_folder_recursive(source, target));
    EXPECT_TRUE(fs::exists(target / "keep.md"));
    // A plain exists() follows links and would call a dangling one absent. symlink_status looks at
    // the link itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / "link.md")));
    EXPECT_FALSE(fs::exists(target / "pipe"));
    std::ifstream in(target / "a.md");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");

    fs::create_directories(m_folder / "empty");
    // The target need not exist beforehand, and it is made even when there is nothing to put in
    // it.
    ASSERT_OK(copy_folder_recursive(m_folder / "empty", m_folder / "empty-copy"));
    EXPECT_TRUE(fs::is_empty(m_folder / "empty-copy"));
}

// Between two kinds of file system the kernel refuses to copy and plain reads and writes take
// over: the bytes and the holes land where they were.
TEST_F(SkillMetaFile, CopiedContentCrossesFileSystemsWithItsHoles)
{
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm";
    testing::TempFolder other("/dev/shm");
    std::string head = "head";
    std::string tail(100000, 't');
    constexpr off_t kTailAt = 3 << 20;
    fs::path source = other.path() / "source.bin";
    {
        std::ofstream out(source, std::ios::binary);
        out << head;
        // Writing after a seek past the end leaves a gap that reads as NUL bytes. With 4 bytes of
        // head and the tail at 3 MiB (3,145,728), the gap is 3,145,724 bytes long.
        out.seekp(kTailAt);
        out << tail;
    }
    // The length counts the hole too: 3,145,728 + 100,000 = 3,245,728 bytes.
    auto size = static_cast<std::uint64_t>(kTailAt) + tail.size();
    fs::path target = m_folder / "target.bin";
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    EXPECT_OK(copy_file_content(in, out, size));
    ::close(in);
    ::close(out);

    std::ifstream copied(target, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(copied), {});
    std::string expected = head + std::string(kTailAt - head.size(), '\0') + tail;
    ASSERT_EQ(bytes.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of more than 3 MB.
    EXPECT_TRUE(bytes == expected);
}

TEST_F(SkillMetaFile, PassingFolderIsPrivateAndGoesAway)
{
    // Declared outside the block because the folder object ends with the block, and the path is
    // still needed afterwards to see that the folder is gone.
    fs::path path;
    {
        auto folder = PassingFolder::create(m_folder.path(), "zorva_test_");
        ASSERT_OK(folder);
        path = folder.value().path();
        struct stat info { };
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_TRUE(path.filename().string().starts_with("zorva_test_"));
        // With a file inside, the folder can only go away if its content is removed first; a plain
        // rmdir would fail.
        std::ofstream(path / "x") << "x";
    }
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
} // namespace zorva::skills
