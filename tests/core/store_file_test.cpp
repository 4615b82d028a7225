/*
 * Checks the reading and writing of JSON store files against real files in a temporary folder,
 * with a map from names to counts as the record. A missing file is an absent value, a default or
 * an error, depending on the reader called, while malformed text is an error. Error texts are
 * compared whole, so their wording is fixed here too.
 */
#include "core/store_file.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/result_checks.h"
#include "support/temp_folder.h"

namespace zorva::core {
namespace {

namespace fs = std::filesystem;

using Counts = std::map<std::string, int>;

// Reads in binary mode, so a comparison sees the bytes as stored. A file that cannot be opened
// gives an empty string.
std::string read_bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StoreFile, ReadsMissingAndBlankFilesAsTheCallerSays)
{
    testing::TempFolder folder;
    struct Case {
        const char* name;
        std::optional<std::string> content; // nullopt: no file at all
        BlankStore blank;
        std::string expected; // "absent", "ok <n>" or the error text
    };
    const Case cases[] = {
        { "no file", std::nullopt, BlankStore::Absent, "absent" },
        { "no file, blank refused", std::nullopt, BlankStore::Invalid, "absent" },
        { "blank", " \n\t", BlankStore::Absent, "absent" },
        { "blank refused", " \n", BlankStore::Invalid, "EOF while parsing a value at line 2 column 0" },
        { "empty refused", "", BlankStore::Invalid, "EOF while parsing a value at line 1 column 0" },
        { "a record", R"({"a": 2})", BlankStore::Absent, "ok 2" },
        { "wrong type", R"({"a": "x"})", BlankStore::Absent,
            "invalid type: string \"x\", expected i32 at line 1 column 9" },
        { "not UTF-8", "{\"a\xff\": 1}", BlankStore::Absent, "stream did not contain valid UTF-8" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = folder / c.name;
        if (c.content)
            std::ofstream(file, std::ios::binary) << *c.content;
        auto read = read_store_file<Counts>(file, c.blank);
        // Folds the three outcomes into one string. A case that reads well needs the key "a",
        // since at() throws without it.
        std::string got = !read.ok() ? read.error().text
            : !read.value()          ? "absent"
                                     : "ok " + std::to_string(read.value()->at("a"));
        EXPECT_EQ(got, c.expected);
    }
}

TEST(StoreFile, DefaultsOnlyWhereTheFileIsAbsent)
{
    testing::TempFolder folder;
    auto counts = read_store_or_default<Counts>(folder / "none.json");
    ASSERT_OK(counts);
    EXPECT_TRUE(counts.value().empty());

    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the read below.
    std::ofstream(folder / "bad.json") << "{";
    auto bad = read_store_or_default<Counts>(folder / "bad.json");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text, "EOF while parsing an object at line 1 column 1");
}

TEST(StoreFile, RecordFileMustBeThere)
{
    testing::TempFolder folder;
    auto missing = read_record_file<Counts>(folder / "none.json");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
}

TEST(StoreFile, WritesTheStoreFormAndMakesTheFolderOnlyWhenAsked)
{
    testing::TempFolder folder;
    // Given in the order b, a; the map sorts its keys, so the file lists a first.
    const Counts counts { { "b", 1 }, { "a", 2 } };
    auto refused = write_store_file(folder / "new" / "counts.json", counts, StoreFolder::Existing);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, "No such file or directory (os error 2)");
    // The refused write must not leave the parent folder behind.
    EXPECT_FALSE(fs::exists(folder / "new"));

    ASSERT_OK(write_store_file(folder / "new" / "counts.json", counts, StoreFolder::Create));
    EXPECT_EQ(read_bytes(folder / "new" / "counts.json"), "{\n  \"a\": 2,\n  \"b\": 1\n}");
    auto back = read_store_file<Counts>(folder / "new" / "counts.json");
    ASSERT_OK(back);
    EXPECT_EQ(back.value(), counts);

    ASSERT_OK(write_store_file(folder / "empty.json", JsonValue::object(), StoreFolder::Existing));
    EXPECT_EQ(read_bytes(folder / "empty.json"), "{}");
}

} // namespace
} // namespace zorva::core
