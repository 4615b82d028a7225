/*
 * Drives the autofill commands by name with JSON arguments and checks both their answers and the
 * text they leave in `autofill.json`. Addresses and cards share that one file: a set command reads
 * it, replaces or appends a row and writes the whole file again, while a get command only reads.
 * Card numbers are sealed on the way to disk with the key in `secret.key` and opened again for the
 * card answer. Many tests therefore write the file by hand first, call a command, and compare the
 * file afterwards. The fixture's `m_now` supplies the creation time of new rows.
 */
#include "support/store_fixture.h"

#include <sys/stat.h>

#include "core/secret_box.h"

namespace zorva::stores::testing {
namespace {

// The cleared store to the byte: two spaces of indent, empty lists on one line, and no line break
// at the end.
constexpr std::string_view kEmptyStore = "{\n  \"addresses\": [],\n  \"payment\": []\n}";

class AutofillStore : public StoreTest {
protected:
    fs::path autofill() const { return browser_file("autofill.json"); }
};

// Reading before anything was stored answers empty lists and makes the `browser` folder, but not
// the file.
TEST_F(AutofillStore, StartsEmptyAndClearsToTheEmptyStore)
{
    EXPECT_EQ(call("autofill_get_addresses"), "ok []");
    EXPECT_EQ(call("autofill_get_payment"), "ok []");
    EXPECT_TRUE(fs::is_directory(root() / "browser"));
    EXPECT_FALSE(fs::exists(autofill()));

    // No get command could read this text, since 1 is not a row and `payment` appears twice.
    // Clearing does not depend on the old content, so it also gets a user out of a damaged file.
    write_file(autofill(), R"({"payment":[1],"payment":[]})");
    EXPECT_EQ(call("autofill_clear_all"), "ok null");
    EXPECT_EQ(read_file(autofill()), kEmptyStore);
    EXPECT_EQ(call("autofill_get_addresses"), "ok []");
}

// Members are written in a fixed order whatever order they came in. A missing one becomes null,
// while the empty `zip` stays an empty string. Keys match by exact case, so `City` is dropped as
// unknown, just like `x`.
TEST_F(AutofillStore, WritesTheRowLayout)
{
    // A negative time shows that the clock value is stored signed and as it is.
    m_now = -3;
    EXPECT_EQ(
        call("autofill_set_address",
            R"({"payload":{"id":"a1","name":"Ana \"Q\"","city":"Zürich","City":"no","zip":"","x":[1]}})"),
        R"(ok "a1")");
    EXPECT_EQ(read_file(autofill()),
        "{\n"
        "  \"addresses\": [\n"
        "    {\n"
        "      \"id\": \"a1\",\n"
        "      \"name\": \"Ana \\\"Q\\\"\",\n"
        "      \"address_line1\": null,\n"
        "      \"address_line2\": null,\n"
        "      \"city\": \"Zürich\",\n"
        "      \"state\": null,\n"
        "      \"zip\": \"\",\n"
        "      \"country\": null,\n"
        "      \"phone\": null,\n"
        "      \"email\": null,\n"
        "      \"created_at_ms\": -3\n"
        "    }\n"
        "  ],\n"
        "  \"payment\": []\n"
        "}");
    // The answer holds the same members in the same order as the file, but in compact form.
    EXPECT_EQ(call("autofill_get_addresses"),
        R"(ok [{"id":"a1","name":"Ana \"Q\"","address_line1":null,"address_line2":null,"city":"Zürich",)"
        R"("state":null,"zip":"","country":null,"phone":null,"email":null,"created_at_ms":-3}])");
}

TEST_F(AutofillStore, KeepsCardNumbersProtectedAtRest)
{
    m_now = 42;
    // Month 13 and year -1 are accepted: the numbers only have to fit 32 bits and are not checked
    // against a calendar. The payload has no id, so the command makes one of 36 characters and
    // answers it.
    auto id = answer_of("autofill_set_payment",
        R"({"payload":{"card_number":"4111 1111 1111 1111","expiry_month":13,"expiry_year":-1}})");
    ASSERT_TRUE(id.is_string());
    EXPECT_EQ(id.get<std::string>().size(), 36u);

    const auto file = read_file(autofill());
    // Looks through the whole file, so the clear digits may not turn up in another member either.
    EXPECT_EQ(file.find("4111"), std::string::npos);
    EXPECT_NE(file.find("\"card_number\": \"zorva-sealed:v1:"), std::string::npos);
    EXPECT_TRUE(file.starts_with("{\n  \"addresses\": [],\n  \"payment\": [\n    {\n      \"id\": \""));
    // The card answer opens the sealed value again, and the number returns with its spaces as
    // typed.
    EXPECT_EQ(call("autofill_get_payment"),
        "ok [{\"id\":\"" + id.get<std::string>()
            + R"(","card_name":null,"card_number":"4111 1111 1111 1111","expiry_month":13,"expiry_year":-1,)"
              R"("billing_zip":null,"created_at_ms":42}])");

    // Storing the first card has created the key file. The mask strips the file type bits, leaving
    // read and write for the owner alone, and the key is 32 bytes long.
    struct stat info { };
    ASSERT_EQ(::stat((app_data() / "secret.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);

    // A number that looks protected is still sealed when it comes from the page.
    EXPECT_EQ(call("autofill_set_payment", R"({"payload":{"id":"p","card_number":"zorva-sealed:v1:AAAA"}})"),
        R"(ok "p")");
    // Getting the same text back proves the point: had it been taken as already sealed, opening it
    // would have failed. The new row stands second because rows are appended.
    auto rows = answer_of("autofill_get_payment");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["card_number"], "zorva-sealed:v1:AAAA");
}

// A number without the sealing prefix counts as clear text and is answered as it stands. It is
// sealed by the next write to the file, even when that write only adds an address.
TEST_F(AutofillStore, ProtectsTheClearNumbersOfAnOlderFile)
{
    // The row lacks its optional members, and they are answered as null. `id`, `card_number` and
    // `created_at_ms` have to be there.
    const std::string old_file
        = R"({"addresses":[],"payment":[{"id":"c","card_number":"5500","created_at_ms":1}]})";
    write_file(autofill(), old_file);
    EXPECT_EQ(call("autofill_get_payment"),
        R"(ok [{"id":"c","card_name":null,"card_number":"5500","expiry_month":null,"expiry_year":null,)"
        R"("billing_zip":null,"created_at_ms":1}])");
    EXPECT_EQ(read_file(autofill()), old_file); // reading writes nothing

    // An empty payload is a valid address with a new identifier: 3 characters for `ok ` and 38 for
    // 36 characters in quotes.
    EXPECT_EQ(call("autofill_set_address", R"({"payload":{}})").size(), 3u + 38u);
    EXPECT_EQ(read_file(autofill()).find("5500"), std::string::npos);
    EXPECT_EQ(answer_of("autofill_get_payment")[0]["card_number"], "5500");
}

// Sealed values are opened only for the card answer. Reading and writing addresses carry them
// along as text, so one damaged card does not block the addresses.
TEST_F(AutofillStore, FailsOnlyTheCardAnswerForAValueThatCannotBeOpened)
{
    write_file(autofill(),
        R"({"payment":[{"id":"c","card_number":"zorva-sealed:v1:bm90IGEgc2VhbGVkIHZhbHVlIGF0IGFsbA==","created_at_ms":1}]})");
    // One value that cannot be opened fails the whole card answer; the row is not skipped in
    // silence.
    EXPECT_EQ(call("autofill_get_payment"), R"(error "the protected value is damaged")");
    EXPECT_EQ(call("autofill_set_address", R"({"payload":{"id":"a"}})"), R"(ok "a")");
    // The first 13 characters end right after the id, which leaves the other members and the time
    // out of the comparison.
    EXPECT_EQ(call("autofill_get_addresses").substr(0, 13), R"(ok [{"id":"a")");
    // The sealed value survives the rewrite as it was.
    EXPECT_NE(read_file(autofill()).find("zorva-sealed:v1:bm90IGEgc2VhbGVkIHZhbHVlIGF0IGFsbA=="),
        std::string::npos);
}

// Sealing comes before the file is written, so a failure there leaves the store as it was: absent
// in the first half, unchanged byte for byte in the second.
TEST_F(AutofillStore, WritesNothingWhenANumberCannotBeProtected)
{
    // Five bytes are no key of 32, so the command reports the key file as damaged, with its path.
    write_file(app_data() / "secret.key", "short");
    EXPECT_EQ(call("autofill_set_payment", R"({"payload":{"card_number":"1"}})"),
        "error "
            + core::json_quote(
                "the secret key file " + (app_data() / "secret.key").string() + " is damaged"));
    EXPECT_FALSE(fs::exists(autofill()));
    // Addresses need no key.
    EXPECT_EQ(call("autofill_set_address", R"({"payload":{"id":"a"}})"), R"(ok "a")");

    // Starts the application again without a data folder. The key file then has no place to be,
    // and the error is about the path rather than about damage.
    m_app.emplace(core::AppPaths { std::nullopt, m_folder / "local", m_folder.path() });
    const std::string before = read_file(autofill());
    EXPECT_EQ(call("autofill_set_payment", R"({"payload":{"card_number":"1"}})"), R"(error "unknown path")");
    EXPECT_EQ(read_file(autofill()), before);
}

// Setting a row removes all rows with the same identifier and appends the new one. The ids x, y, x
// thus become y, x, and the new row takes the present time instead of keeping an old one.
TEST_F(AutofillStore, ReplacesRowsByIdentifier)
{
    // The card is written as an array, which gives the members by position: id, card name, card
    // number, expiry month, expiry year, billing zip and creation time. It is written back as an
    // object.
    write_file(autofill(),
        R"({"addresses":[{"id":"x","name":"1","created_at_ms":1},{"id":"y","created_at_ms":2},)"
        R"({"id":"x","name":"3","created_at_ms":3}],"payment":[["x",null,"zorva-sealed:v1:kept",null,null,null,9]],"z":1})");
    m_now = 100;
    EXPECT_EQ(call("autofill_set_address", R"({"payload":{"id":"x","name":"new"}})"), R"(ok "x")");
    auto rows = answer_of("autofill_get_addresses");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["id"], "y");
    EXPECT_EQ(rows[1]["id"], "x");
    EXPECT_EQ(rows[1]["name"], "new");
    EXPECT_EQ(rows[1]["created_at_ms"], 100);
    EXPECT_EQ(read_file(autofill()).find("\"z\""), std::string::npos); // unknown members are dropped
    // The other list is written back as it was read.
    EXPECT_NE(read_file(autofill())
                  .find("\"card_number\": \"zorva-sealed:v1:kept\",\n      \"expiry_month\": null"),
        std::string::npos);

    // An empty identifier is still an identifier, so the second call replaces the row of the
    // first. That leaves y, x and the empty one, whose name is now null.
    EXPECT_EQ(call("autofill_set_address", R"({"payload":{"id":"","name":"e"}})"), R"(ok "")");
    EXPECT_EQ(
        call("autofill_set_address", R"({"payload":["",null,null,null,null,null,null,null,null,null]})"),
        R"(ok "")");
    rows = answer_of("autofill_get_addresses");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2]["id"], "");
    EXPECT_TRUE(rows[2]["name"].is_null());

    // Null counts as no identifier: a new one is made and the row is added as the fourth.
    auto fresh = answer_of("autofill_set_address", R"({"payload":{"id":null}})");
    EXPECT_EQ(fresh.get<std::string>().size(), 36u);
    EXPECT_EQ(answer_of("autofill_get_addresses").size(), 4u);
}

TEST_F(AutofillStore, ReadsTheFileByTheRecordRules)
{
    // Eleven values, the full length of an address row in array form: the id, nine nulls and the
    // creation time.
    const std::string address11 = R"(["a",null,null,null,null,null,null,null,null,null,1])";
    struct Case {
        std::string file;
        // Only the address answer is listed. For an error, the loop below expects the same text
        // from the card command and both set commands.
        std::string expected; // autofill_get_addresses' answer
    };
    // A file of blanks counts as an empty store. The store and its rows may be objects or arrays,
    // and a missing list is empty, but a null list is refused. Columns count from 1 and mark where
    // reading stopped: in `{"payment":null}` the null fills columns 12 to 15, so the error names
    // column 15. The integer rows sit on the limits: -9223372036854775808 is accepted and
    // 9223372036854775808 is one too many for 64 bits, as 2147483648 is for 32.
    const Case cases[] = {
        { "\n  \n", "ok []" },
        { "[]", "ok []" },
        { R"({"addresses":[]})", "ok []" },
        { "[[" + address11 + "],[]]",
            R"(ok [{"id":"a","name":null,"address_line1":null,"address_line2":null,"city":null,"state":null,)"
            R"("zip":null,"country":null,"phone":null,"email":null,"created_at_ms":1}])" },
        { R"({"addresses":[{"created_at_ms":-9223372036854775808,"id":"a","Id":"b","x":{"y":[]}}]})",
            R"(ok [{"id":"a","name":null,"address_line1":null,"address_line2":null,"city":null,"state":null,)"
            R"("zip":null,"country":null,"phone":null,"email":null,"created_at_ms":-9223372036854775808}])" },
        { "[[],[],[]]", R"(error "trailing characters at line 1 column 8")" },
        { "\xEF\xBB\xBF[]", R"(error "expected value at line 1 column 1")" },
        { R"({"payment":null})", R"(error "invalid type: null, expected a sequence at line 1 column 15")" },
        { R"({"payment":[],"payment":[]})", R"(error "duplicate field `payment` at line 1 column 23")" },
        { R"({"addresses":[null]})",
            R"(error "invalid type: null, expected struct AutofillAddressRow at line 1 column 18")" },
        { R"({"addresses":[{"ID":"a","created_at_ms":1}]})",
            R"(error "missing field `id` at line 1 column 42")" },
        { R"({"addresses":[{"id":"a","name":null,"name":"b","created_at_ms":1}]})",
            R"(error "duplicate field `name` at line 1 column 42")" },
        { R"({"addresses":[["a",null,null,null,null,null,null,null,null,null]]})",
            R"(error "invalid length 10, expected struct AutofillAddressRow with 11 elements at line 1 column 64")" },
        { R"({"addresses":[["a",null]]})",
            R"(error "invalid length 2, expected struct AutofillAddressRow with 11 elements at line 1 column 24")" },
        { R"({"addresses":[[]]})",
            R"(error "invalid length 0, expected struct AutofillAddressRow with 11 elements at line 1 column 16")" },
        { R"({"addresses":[["a",null,null,null,null,null,null,null,null,null,1,2]]})",
            R"(error "trailing characters at line 1 column 67")" },
        { R"({"addresses":[[null,null,null,null,null,null,null,null,null,null,1]]})",
            R"(error "invalid type: null, expected a string at line 1 column 19")" },
        { R"({"addresses":[{"id":"a","created_at_ms":9223372036854775808}]})",
            R"(error "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 59")" },
        { R"({"addresses":[{"id":"a","created_at_ms":1.0}]})",
            R"(error "invalid type: floating point `1.0`, expected i64 at line 1 column 43")" },
        { R"({"payment":[{"card_name":"n"}]})", R"(error "missing field `id` at line 1 column 29")" },
        { R"({"payment":[{"id":"p"}]})", R"(error "missing field `card_number` at line 1 column 22")" },
        { R"({"payment":[{"id":"p","card_number":"1"}]})",
            R"(error "missing field `created_at_ms` at line 1 column 40")" },
        { R"({"payment":[["p",null,"1",2147483648,null,null,1]]})",
            R"(error "invalid value: integer `2147483648`, expected i32 at line 1 column 36")" },
        { R"({"payment":[["p",null,"1",12.0,null,null,1]]})",
            R"(error "invalid type: floating point `12.0`, expected i32 at line 1 column 30")" },
        { R"({"payment":[["p",null,"1",-2147483648,-1,null,1]]})", "ok []" },
        { R"({"payment":[["p",null,null,1,1,null,1]]})",
            R"(error "invalid type: null, expected a string at line 1 column 26")" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(autofill(), c.file);
        EXPECT_EQ(call("autofill_get_addresses"), c.expected);
        // Both lists come from one file, so a bad card also fails the address commands and the
        // reverse. The set commands must stop before writing, or they would replace a file they
        // could not read and lose its rows.
        if (c.expected.starts_with("error")) {
            EXPECT_EQ(call("autofill_get_payment"), c.expected);
            EXPECT_EQ(call("autofill_set_address", R"({"payload":{}})"), c.expected);
            EXPECT_EQ(call("autofill_set_payment", R"({"payload":{"card_number":"1"}})"), c.expected);
            EXPECT_EQ(read_file(autofill()), c.file);
        }
    }
}

// Payloads follow the same record rules as the file, but their errors carry no line or column.
// They have no `created_at_ms`, which the command fills in, so the array forms are one shorter
// than the rows: ten values for an address and six for a card.
TEST_F(AutofillStore, ReadsThePayloadArguments)
{
    struct Case {
        std::string_view command;
        std::string_view payload;
        std::string_view detail;
    };
    // The two month values lie just outside the 32-bit range, one above its top and one below its
    // bottom. Too few and too many array elements give different messages, so both lengths around
    // six are tried.
    const Case cases[] = {
        { "autofill_set_payment", "{}", "missing field `card_number`" },
        { "autofill_set_payment", R"({"card_number":null})", "invalid type: null, expected a string" },
        { "autofill_set_payment", R"({"card_number":"1","expiry_month":2147483648})",
            "invalid value: integer `2147483648`, expected i32" },
        { "autofill_set_payment", R"({"card_number":"1","expiry_month":-2147483649})",
            "invalid value: integer `-2147483649`, expected i32" },
        { "autofill_set_payment", R"({"card_number":"1","expiry_year":12.0})",
            "invalid type: floating point `12.0`, expected i32" },
        { "autofill_set_payment", R"({"card_number":"1","expiry_year":"12"})",
            R"(invalid type: string "12", expected i32)" },
        // Keys are taken in byte order: `billing_zip` fails before `card_number` is missed.
        { "autofill_set_payment", R"({"billing_zip":5})", "invalid type: integer `5`, expected a string" },
        { "autofill_set_payment", R"([null,null,"1",null,null])",
            "invalid length 5, expected struct AutofillPaymentSetPayload with 6 elements" },
        { "autofill_set_payment", R"([null,null,"1",null,null,null,null])",
            "invalid length 7, expected fewer elements in array" },
        { "autofill_set_payment", "null", "invalid type: null, expected struct AutofillPaymentSetPayload" },
        { "autofill_set_address", R"([null,null,null,null,null,null,null,null,null])",
            "invalid length 9, expected struct AutofillAddressSetPayload with 10 elements" },
        { "autofill_set_address", R"({"id":7})", "invalid type: integer `7`, expected a string" },
        { "autofill_set_address", "true",
            "invalid type: boolean `true`, expected struct AutofillAddressSetPayload" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        // The payload is pasted in as raw JSON text, which lets a row use a null, a boolean or an
        // array as easily as an object.
        EXPECT_EQ(call(c.command, "{\"payload\":" + std::string(c.payload) + "}"),
            invalid_args(c.command, "payload", c.detail));
    }
    // A payload that is absent altogether is reported as a missing key of the command, not as a
    // value of the wrong type.
    EXPECT_EQ(call("autofill_set_address"),
        invalid_args(
            "autofill_set_address", "payload", "command autofill_set_address missing required key payload"));
    // Arguments are checked before the store or the key is touched, so none of the refused calls
    // has created either file.
    EXPECT_FALSE(fs::exists(autofill()));
    EXPECT_FALSE(fs::exists(app_data() / "secret.key"));

    // The array form gives the six members by position, and an empty card number is accepted and
    // comes back empty.
    EXPECT_EQ(call("autofill_set_payment", R"({"payload":["i","n","",12,2030,"z"]})"), R"(ok "i")");
    // This test does not set the clock, so the expected time is taken from `m_now`. The doubled
    // brace in the format string stands for one closing brace.
    EXPECT_EQ(call("autofill_get_payment"),
        R"(ok [{"id":"i","card_name":"n","card_number":"","expiry_month":12,"expiry_year":2030,"billing_zip":"z",)"
            + fmt::format(R"("created_at_ms":{}}}])", m_now));
}

} // namespace
} // namespace zorva::stores::testing
