/*
 * Checks the commands that keep a star and a pin for file paths of a product, in one JSON file in
 * the product's folder. Tests compare a command's answer, which is ok or error followed by JSON,
 * and then look at the file itself. Reading leaves the file as it is; setting a star rewrites it
 * whole in one plain form, which drops unknown keys and repeated entries.
 */
#include <gtest/gtest.h>

#include "products/support/storage_fixture.h"

namespace zorva::products {
namespace {

namespace fs = std::filesystem;

class FileStars : public testing::StorageFixture {
protected:
    fs::path file() const { return products() / "p" / "file-metadata.json"; }
    std::string set(std::string_view relative, bool starred)
    {
        return call("product_file_metadata_set",
            fmt::format(R"({{"productId":"p","relativePath":{},"starred":{}}})", core::json_quote(relative),
                starred));
    }
    std::string get(std::string_view relative)
    {
        return call("product_file_metadata_get",
            fmt::format(R"({{"productId":"p","relativePath":{}}})", core::json_quote(relative)));
    }
};

TEST_F(FileStars, StartEmptyAndCreateTheFileOnTheFirstStar)
{
    EXPECT_EQ(get("docs/a.md"), "ok null");
    EXPECT_EQ(call("product_file_metadata_get_all", R"({"productId":"p"})"), "ok {}");
    EXPECT_FALSE(fs::exists(file()));
    // The C++ literal stands for \\docs\a.md; leading separators go and backslashes become
    // slashes, so the key is docs/a.md.
    EXPECT_EQ(set("\\\\docs\\a.md", true), "ok null");
    EXPECT_EQ(read(file()), "{\n  \"docs/a.md\": {\n    \"starred\": true,\n    \"pinned\": false\n  }\n}");
    EXPECT_EQ(get("/docs/a.md"), R"(ok {"starred":true,"pinned":false})");
    // Setting a star to false still stores an entry, and the empty path is a valid key, so the
    // next read finds a record, not null.
    EXPECT_EQ(set("", false), "ok null");
    EXPECT_EQ(get(""), R"(ok {"starred":false,"pinned":false})");
    EXPECT_FALSE(fs::exists(products() / "p" / "docs" / "a.md")); // only a key; no file is made
}

TEST_F(FileStars, KeepThePinAndTheKeysAsStored)
{
    // A record may also be an array of starred and pinned, in that order, with missing parts
    // false. A repeated key replaces the earlier record whole: `d` ends up unstarred, since its
    // second entry has only the pin.
    write(file(),
        R"({"docs/a.md":{"starred":false,"pinned":true,"extra":1},"docs\\b.md":[true],"c":[false,true],)"
        R"("d":{"starred":true},"d":{"pinned":true}})");
    EXPECT_EQ(get("docs/a.md"), R"(ok {"starred":false,"pinned":true})");
    EXPECT_EQ(get("c"), R"(ok {"starred":false,"pinned":true})");
    EXPECT_EQ(get("d"), R"(ok {"starred":false,"pinned":true})"); // the later entry
    EXPECT_EQ(get("docs\\b.md"), "ok null"); // the stored key is not normalised
    EXPECT_EQ(set("docs/a.md", true), "ok null");
    EXPECT_EQ(call("product_file_metadata_get_all", R"({"productId":"p"})"),
        R"(ok {"c":{"starred":false,"pinned":true},"d":{"starred":false,"pinned":true},)"
        R"("docs/a.md":{"starred":true,"pinned":true},"docs\\b.md":{"starred":true,"pinned":false}})");
    auto text = read(file());
    EXPECT_EQ(text.find("extra"), std::string::npos);
    // Searching on past the first hit shows that `d` was written once.
    EXPECT_EQ(text.find("\"d\"", text.find("\"d\"") + 1), std::string::npos);

    // A file of blanks alone counts as one without entries, not as a damaged one.
    write(file(), " \n\t");
    EXPECT_EQ(get("x"), "ok null");
    EXPECT_EQ(set("x", false), "ok null");
    EXPECT_EQ(read(file()), "{\n  \"x\": {\n    \"starred\": false,\n    \"pinned\": false\n  }\n}");
}

TEST_F(FileStars, FailOnADamagedFileAndLeaveItAlone)
{
    struct Case {
        std::string_view file;
        std::string_view expected;
    };
    // The position is part of the expected text: in the first row null fills columns 6 to 9 and
    // the error names 9; in the fourth the surplus array item starts at column 18.
    const Case cases[] = {
        { R"({"a":null})", "invalid type: null, expected struct FileMetadata at line 1 column 9" },
        { R"({"a":{"starred":"true"}})",
            "invalid type: string \"true\", expected a boolean at line 1 column 22" },
        { R"({"a":{"starred":true,"starred":true}})", "duplicate field `starred` at line 1 column 30" },
        { R"({"a":[true,false,true]})", "trailing characters at line 1 column 18" },
        { R"([])", "invalid type: sequence, expected a map at line 1 column 0" },
        { R"({} x)", "trailing characters at line 1 column 4" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write(file(), c.file);
        auto expected = fmt::format("error {}", core::json_quote(c.expected));
        EXPECT_EQ(get("a"), expected);
        EXPECT_EQ(call("product_file_metadata_get_all", R"({"productId":"p"})"), expected);
        // Setting a star needs the old entries first; writing over a file that cannot be parsed
        // would lose them.
        EXPECT_EQ(set("a", true), expected);
        EXPECT_EQ(read(file()), c.file);
    }
}

} // namespace
} // namespace zorva::products
