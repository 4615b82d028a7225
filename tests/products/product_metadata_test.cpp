/*
 * Checks how a product's settings.json is parsed, changed and written back. Most cases put a file
 * in place by hand, send one update command, and compare both the answer and the bytes on disk.
 * Each update reads the whole record, changes the named fields, stamps last_modified and writes
 * the record out again, so a file that cannot be parsed has to stop the command before anything is
 * written. The folder in the request, not the id in the record, decides where the write goes.
 */
#include <gtest/gtest.h>

#include "products/product_metadata.h"
#include "products/support/storage_fixture.h"
#include "support/result_checks.h"

namespace zorva::products {
namespace {

namespace fs = std::filesystem;

class ProductRecord : public testing::StorageFixture {
protected:
    // The folder is fixed to p, which is also the slug product_create gives the name P, so files
    // written by hand and the created product share this path.
    fs::path settings() const { return products() / "p" / "settings.json"; }
};

TEST_F(ProductRecord, RefuseFilesThatDoNotHoldARecordAndLeaveThemAsTheyWere)
{
    struct Case {
        std::string_view file;
        std::string_view expected;
    };
    // Columns count from 1 and mark where the parser noticed the problem. A missing field shows
    // only at the closing brace, column 21 in the second row, while a duplicate is reported at the
    // end of the repeated key: 21 characters come before it and "name" with its quotes takes 6,
    // giving 27. Keys are case-sensitive, so ID does not supply id. In the array form 14 values
    // are the limit: the fifteenth starts at column 65 and counts as trailing text.
    const Case cases[] = {
        { "{}", "missing field `id` at line 1 column 2" },
        { R"({"id":"p","name":"n"})", "missing field `phase` at line 1 column 21" },
        { R"({"ID":"p","name":"n","phase":"","created_at":"","last_modified":""})",
            "missing field `id` at line 1 column 67" },
        { R"({"id":"p","name":"a","name":"b"})", "duplicate field `name` at line 1 column 27" },
        { R"({"id":"p","name":"n","phase":"","created_at":"","last_modified":"","tags":null})",
            "invalid type: null, expected a sequence at line 1 column 78" },
        { R"(["p","n","a","c"])",
            "invalid length 4, expected struct ProductMetadata with 14 elements at line 1 column 17" },
        { R"(["p","n","a","c","l",[],null,null,null,null,null,null,null,null,"15"])",
            "trailing characters at line 1 column 65" },
        { R"({"id":"p","name":"n","phase":"","created_at":"","last_modified":""} {})",
            "trailing characters at line 1 column 69" },
        { "\xEF\xBB\xBF{}", "expected value at line 1 column 1" },
        { "\"p\"", "invalid type: string \"p\", expected struct ProductMetadata at line 1 column 3" },
        { "\xff", "stream did not contain valid UTF-8" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write(settings(), c.file);
        EXPECT_EQ(call("product_update_phase", R"({"productId":"p","phase":"x"})"),
            fmt::format("error {}", core::json_quote(c.expected)));
        // The refused file must stay byte for byte, since rewriting it would destroy what a user
        // could still repair.
        EXPECT_EQ(read(settings()), c.file);
    }
}

TEST_F(ProductRecord, WriteAllFourteenKeysInTheStoreForm)
{
    write(settings(), R"(["p","N\u00e9","a","c","l"])"); // the array form, five values
    EXPECT_EQ(call("product_set_icon", R"({"productId":"p"})").substr(0, 3), "ok ");
    auto text = read(settings());
    // The update stamps the current time, which cannot be predicted, so the value is cut out of
    // the file and put into the expected text. The searched key with its colon, space and opening
    // quote is 18 characters long.
    auto stamped = text.substr(text.find("\"last_modified\": \"") + 18);
    stamped = stamped.substr(0, stamped.find('"'));
    EXPECT_EQ(text,
        "{\n  \"id\": \"p\",\n  \"name\": \"N\xC3\xA9\",\n  \"phase\": \"a\",\n  \"created_at\": \"c\",\n"
        "  \"last_modified\": \""
            + stamped
            + "\",\n  \"tags\": [],\n  \"deadline\": null,\n  \"default_llm\": null,\n  \"path\": null,\n"
              "  \"category\": null,\n  \"card_color\": null,\n  \"icon_data_base64\": null,\n  \"status\": "
              "null,\n"
              "  \"folder_name\": null\n}");

    // Unknown keys are dropped, tags are kept, null and absent optional texts both come back null.
    write(settings(),
        R"({"extra":{"x":[1]},"last_modified":"l","created_at":"c","phase":"a","name":"n","id":"p",)"
        R"("tags":["t1","t2"],"deadline":null})");
    // The keys come in shuffled, yet both the answer and the file use the fixed order. An empty
    // category is a value and is stored as such, not turned into null.
    auto answer = call("product_update_metadata", R"({"productId":"p","category":""})");
    EXPECT_TRUE(
        answer.starts_with(R"(ok {"id":"p","name":"n","phase":"a","created_at":"c","last_modified":")"))
        << answer;
    EXPECT_TRUE(answer.ends_with(
        R"(","tags":["t1","t2"],"deadline":null,"default_llm":null,"path":null,)"
        R"("category":"","card_color":null,"icon_data_base64":null,"status":null,"folder_name":null})"))
        << answer;
    text = read(settings());
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_NE(text.find("  \"tags\": [\n    \"t1\",\n    \"t2\"\n  ],\n"), std::string::npos) << text;
}

TEST_F(ProductRecord, ReadAMissingOrBlankFileAsTheEmptyRecordThatCannotBeWritten)
{
    // The second text ends in a Unicode space that JSON itself does not accept as white space, so
    // blankness has to be decided before parsing.
    for (std::string_view file : { "", " \n\t\xE2\x80\x83" }) {
        SCOPED_TRACE(file);
        write(settings(), file);
        auto record = read_product_metadata(*m_app, "p");
        ASSERT_OK(record);
        EXPECT_EQ(core::write_json_text(record.value()),
            R"({"id":"","name":"","phase":"","created_at":"","last_modified":"","tags":[],"deadline":null,)"
            R"("default_llm":null,"path":null,"category":null,"card_color":null,"icon_data_base64":null,)"
            R"("status":null,"folder_name":null})");
        // The empty record has an empty id, which the write refuses. This keeps a blank file from
        // being replaced by a record that belongs to no product.
        EXPECT_EQ(call("product_set_status", R"({"productId":"p","status":"s"})"),
            R"(error "Invalid product id: \"\"")");
        EXPECT_EQ(read(settings()), file);
    }
}

TEST_F(ProductRecord, ChangeOnlyTheNamedFields)
{
    ASSERT_TRUE(call("product_create", R"({"name":"P","deadline":"d","category":"c"})").starts_with("ok "));
    auto before = answer_of("product_set_icon", R"({"productId":"p","iconBase64":"AAAA"})");
    EXPECT_EQ(before["icon_data_base64"], "AAAA");

    struct Case {
        std::string_view command;
        std::string_view arguments;
        std::string_view key;
        core::JsonValue expected;
    };
    // The rows run in order on one product, so each starts from what the previous one left. Null
    // clears the icon, but in product_update_metadata it means no change: the deadline is still
    // "d" from the creation, and only the empty string in the next row replaces it.
    const Case cases[] = {
        { "product_set_icon", R"({"productId":"p","iconBase64":null})", "icon_data_base64", nullptr },
        { "product_set_icon", R"({"productId":"p","iconBase64":""})", "icon_data_base64", "" },
        { "product_set_status", R"({"productId":"p","status":""})", "status", "" },
        { "product_update_phase", R"({"productId":"p","phase":""})", "phase", "" },
        { "product_update_metadata", R"({"productId":"p","deadline":null})", "deadline", "d" },
        { "product_update_metadata", R"({"productId":"p","deadline":""})", "deadline", "" },
        { "product_update_metadata", R"({"productId":"p","defaultLlm":"m","cardColor":"#fff"})",
            "default_llm", "m" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto after = answer_of(c.command, c.arguments);
        EXPECT_EQ(after[std::string(c.key)], c.expected);
        EXPECT_EQ(after["category"], "c");
        EXPECT_EQ(after["created_at"], before["created_at"]);
        EXPECT_EQ(after["path"], before["path"]);
        EXPECT_NE(read(settings()).find(fmt::format("\"{}\": {}", c.key, core::write_json(c.expected))),
            std::string::npos);
    }
    EXPECT_EQ(call("product_update_phase", R"({"productId":"p"})"),
        R"(error "invalid args `phase` for command `product_update_phase`: command product_update_phase missing required key phase")");
}

// A record whose id names another product's folder (a folder copied outside the program) is
// written back where it was read from, never over the other product.
TEST_F(ProductRecord, WriteBackIntoTheFolderItWasReadFrom)
{
    ASSERT_TRUE(call("product_create", R"({"name":"Alpha"})").starts_with("ok "));
    ASSERT_TRUE(call("product_create", R"({"name":"Beta"})").starts_with("ok "));
    auto alpha = read(products() / "alpha" / "settings.json");
    fs::copy_file(products() / "alpha" / "settings.json", products() / "beta" / "settings.json",
        fs::copy_options::overwrite_existing);

    auto answer = answer_of("product_set_status", R"({"productId":"beta","status":"copied"})");
    EXPECT_EQ(answer["id"], "alpha"); // answered as stored
    EXPECT_EQ(read(products() / "alpha" / "settings.json"), alpha);
    EXPECT_NE(read(products() / "beta" / "settings.json").find("\"status\": \"copied\""), std::string::npos);

    // The same for a rename that keeps its folder.
    auto renamed = answer_of("product_rename", R"({"productId":"beta","newName":"Beta!"})");
    // "Beta!" slugs to beta, which equals the folder in the request, so nothing moves even though
    // the stored id is alpha.
    EXPECT_EQ(renamed["folder_name"], "beta");
    EXPECT_EQ(read(products() / "alpha" / "settings.json"), alpha);
    EXPECT_NE(read(products() / "beta" / "settings.json").find("\"name\": \"Beta!\""), std::string::npos);
}

} // namespace
} // namespace zorva::products
