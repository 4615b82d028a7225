/*
 * Checks how product names become folder names and how product folders are found, refused, created
 * and filled. The slug and numbering checks are plain string calls. The others run on a storage
 * fixture, call the functions directly or send commands by name, and then look at the disk,
 * because a refusal or a listing has to leave it untouched while resolving an id creates a folder.
 */
#include <gtest/gtest.h>

#include "products/product_folders.h"
#include "products/support/storage_fixture.h"
#include "support/result_checks.h"

namespace zorva::products {
namespace {

namespace fs = std::filesystem;

TEST(ProductFolderSlug, KeepsLowerCaseLettersDigitsAndSingleInnerDashes)
{
    struct Case {
        std::string_view name;
        std::string_view slug;
    };
    // White space and dashes in a row become one dash, so "A -- B" gives a-b, and dashes at either
    // end go. Other characters that do not lower to ASCII letters or digits vanish without a
    // separator. The last row has 60 letters and keeps 50: one alphabet, then a to x.
    const Case cases[] = {
        { "  Product #1 ", "product-1" },
        { "Hello, World", "hello-world" },
        { "Hello,World", "helloworld" }, // the comma leaves no trace
        { "Caf\xC3\xA9  D\xC3\xA9j\xC3\xA0-vu", "caf-dj-vu" },
        { "A -- B", "a-b" },
        { "---", "untitled-product" },
        { "", "untitled-product" },
        { "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "untitled-product" },
        { "\xE2\x80\x83tab\tand\xC2\xA0nbsp\xE2\x80\x83", "tab-and-nbsp" }, // Unicode white space
        { "\xE2\x84\xAA"
          "elvin",
            "kelvin" }, // the Kelvin sign lowers to k
        { "\xC4\xB0stanbul", "istanbul" }, // I with dot: i and a dropped dot
        { std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGH"),
            "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwx" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(product_folder_slug(c.name), c.slug);
    }
    // The letters lie beyond the first 50 characters (counted as characters, not bytes).
    EXPECT_EQ(product_folder_slug(std::string(50, '!') + "letters"), "untitled-product");
    // Fifty two-byte letters use up the whole allowance although each one is dropped, so the x in
    // place 51 is not reached. Counting kept characters instead would give x.
    std::string accents;
    for (int i = 0; i < 50; ++i)
        accents += "\xC3\xA9";
    EXPECT_EQ(product_folder_slug(accents + "x"), "untitled-product");
}

TEST(UniqueProductFolderName, NumbersFromTwoAndHonoursTheExcludedName)
{
    // An excluded name counts as free even when it is in taken, which lets a product being renamed
    // keep its own folder.
    struct Case {
        std::vector<std::string> taken;
        std::optional<std::string> excluded;
        std::string_view expected;
    };
    // The plain slug is tried first, then -2, -3 and so on. In the fourth row notes-app is taken,
    // so the search goes on to notes-app-2 and stops there because that name is excluded.
    const Case cases[] = {
        { { "notes-app", "notes-app-2" }, std::nullopt, "notes-app-3" },
        { { "notes-app" }, std::nullopt, "notes-app-2" }, { { "notes-app" }, "notes-app", "notes-app" },
        { { "notes-app", "notes-app-2" }, "notes-app-2", "notes-app-2" },
        { { "Notes-App" }, std::nullopt, "notes-app" }, // exact byte comparison
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(unique_product_folder_name("notes-app", c.taken, c.excluded), c.expected);
    }
    EXPECT_EQ(unique_product_folder_name("  ", {}, std::nullopt), "untitled-product");
}

class ProductFolders : public testing::StorageFixture { };

TEST_F(ProductFolders, RefuseIdsThatDoNotNameOneFolderAndTouchNothing)
{
    // Each id is a complete JSON string with its quotes, ready to be spliced into the arguments.
    // The escapes are JSON's, so the last id holds a real zero byte.
    const std::string_view ids[] = { R"("")", R"(".")", R"("..")", R"("a\\b")", R"("a/b")", R"("C:x")",
        R"("../outside")", R"("a\u0000b")" };
    for (auto id : ids) {
        SCOPED_TRACE(id);
        for (auto command :
            { "product_delete", "product_list_files", "product_list_dirs", "product_set_status" }) {
            SCOPED_TRACE(command);
            auto answer = call(command, fmt::format(R"({{"productId":{},"status":"x"}})", id));
            EXPECT_TRUE(answer.starts_with("error \"Invalid product id: ")) << answer;
        }
        // The path and content are acceptable, so the id alone can cause the refusal.
        auto answer = call("product_write_file",
            fmt::format(R"({{"productId":{},"relativePath":"a.md","content":"x"}})", id));
        EXPECT_TRUE(answer.starts_with("error \"Invalid product id: ")) << answer;
    }
    EXPECT_FALSE(fs::exists(root())); // not even the storage root was created
    EXPECT_FALSE(fs::exists(m_folder / "a.md"));
}

TEST_F(ProductFolders, CreateTheFolderOfAnAcceptedIdWithItsCaseKept)
{
    // Resolving an id creates its folder when absent. Ids are not slugged, so the capital A
    // survives.
    auto folder = product_folder(*m_app, "Alpha");
    ASSERT_OK(folder);
    EXPECT_EQ(folder.value(), products() / "Alpha");
    EXPECT_TRUE(fs::is_directory(products() / "Alpha"));
}

TEST_F(ProductFolders, ListOnlyFoldersAndNothingWhenProductsIsMissing)
{
    auto none = list_product_folder_names(*m_app);
    ASSERT_OK(none);
    EXPECT_TRUE(none.value().empty());
    EXPECT_FALSE(fs::exists(products()));

    fs::create_directories(products() / "b");
    fs::create_directories(m_folder / "elsewhere");
    fs::create_directory_symlink(m_folder / "elsewhere", products() / "linked");
    write(products() / "file.txt", "x");
    auto names = list_product_folder_names(*m_app);
    ASSERT_OK(names);
    std::sort(names.value().begin(), names.value().end());
    EXPECT_EQ(names.value(), (std::vector<std::string> { "b", "linked" }));
}

TEST_F(ProductFolders, BuildTheSkeletonAndLeaveWhatExists)
{
    auto fresh = products() / "fresh";
    fs::create_directories(fresh);
    ASSERT_OK(ensure_product_structure(*m_app, "fresh"));
    EXPECT_TRUE(fs::is_directory(fresh / "docs"));
    EXPECT_TRUE(fs::is_directory(fresh / "ai-chats"));
    EXPECT_EQ(read(fresh / "tasks.json"), "[]");
    EXPECT_EQ(read(fresh / "roadmap.json"), "{}");
    auto settings = read(fresh / "settings.json");
    EXPECT_TRUE(
        settings.starts_with("{\n  \"id\": \"fresh\",\n  \"name\": \"fresh\",\n  \"phase\": \"active\","))
        << settings;

    // A second call changes nothing.
    ASSERT_OK(ensure_product_structure(*m_app, "fresh"));
    EXPECT_EQ(read(fresh / "settings.json"), settings);

    auto legacy = products() / "legacy";
    // With no docs folder present, notes becomes docs with its content, and the existing
    // tasks.json is not reset to [].
    write(legacy / "notes" / "a.md", "kept");
    write(legacy / "tasks.json", "[1]");
    ASSERT_OK(ensure_product_structure(*m_app, "legacy"));
    EXPECT_EQ(read(legacy / "docs" / "a.md"), "kept");
    EXPECT_FALSE(fs::exists(legacy / "notes"));
    EXPECT_EQ(read(legacy / "tasks.json"), "[1]");

    auto both = products() / "both";
    fs::create_directories(both / "notes");
    fs::create_directories(both / "docs");
    ASSERT_OK(ensure_product_structure(*m_app, "both"));
    EXPECT_TRUE(fs::is_directory(both / "notes"));

    // A file in the way of a folder stops the skeleton with the system's text.
    write(products() / "blocked" / "docs", "x");
    auto blocked = ensure_product_structure(*m_app, "blocked");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().text, "File exists (os error 17)");
    // The folders come before the record, so a failure there leaves no settings.json behind.
    EXPECT_FALSE(fs::exists(products() / "blocked" / "settings.json"));
}

} // namespace
} // namespace zorva::products
