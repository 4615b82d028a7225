/*
 * Runs the cache commands and compares both their answers and the exact text of
 * browser/cache.json. A set stores one row per address with its content still in base64; a get
 * finds the row by exact address and answers the decoded bytes as a list of numbers, or null when
 * no row matches. `m_now` is the clock behind the row's timestamps and the start of a timed clear,
 * so tests set it before the call it should affect.
 */
#include "support/store_fixture.h"
#include "support/result_checks.h"

namespace zorva::stores::testing {
namespace {

class CacheStore : public StoreTest {
protected:
    fs::path cache() const { return browser_file("cache.json"); }
};

TEST_F(CacheStore, KeepsOneRowPerAddressAtTheEnd)
{
    EXPECT_EQ(call("cache_get", R"({"url":"https://a"})"), "ok null");
    EXPECT_TRUE(fs::is_directory(root() / "browser"));
    EXPECT_FALSE(fs::exists(cache()));

    m_now = 5;
    auto first = answer_of(
        "cache_set", R"({"payload":{"url":"https://a","content_blob_b64":"AAE=","mime_type":"x/y"}})");
    m_now = 6;
    // The positional payload is address, content, type. The answer is `ok ` (3 characters) plus a
    // 36-character id in quotes (38).
    EXPECT_EQ(call("cache_set", R"({"payload":["https://A","","other"]})").size(), 3u + 38u);
    m_now = -7;
    auto second = answer_of(
        "cache_set", R"({"payload":{"url":"https://a","content_blob_b64":"/w==","mime_type":null}})");
    ASSERT_TRUE(first.is_string());
    ASSERT_TRUE(second.is_string());
    EXPECT_NE(first, second);

    auto rows = core::parse_json(read_file(cache()));
    ASSERT_OK(rows);
    ASSERT_EQ(rows.value().size(), 2u);
    EXPECT_EQ(rows.value()[0]["url"], "https://A");
    EXPECT_EQ(rows.value()[1]["id"], second);
    // `size_bytes` is the length of the base64 text, 4 for `/w==`, not of the one byte it decodes
    // to. Replacing a row also resets its creation time, here from 5 to -7.
    EXPECT_EQ(read_file(cache()).substr(read_file(cache()).find("\"url\": \"https://a\"")),
        "\"url\": \"https://a\",\n"
        "    \"content_blob_b64\": \"/w==\",\n"
        "    \"mime_type\": null,\n"
        "    \"size_bytes\": 4,\n"
        "    \"created_at_ms\": -7,\n"
        "    \"last_accessed_ms\": -7\n"
        "  }\n"
        "]");

    EXPECT_EQ(call("cache_get", R"({"url":"https://a"})"), "ok [255]");
    EXPECT_EQ(call("cache_get", R"({"url":"https://A"})"), "ok []");
    EXPECT_EQ(call("cache_get", R"({"url":"https://a/"})"), "ok null");

    // An unrecognised range starts the period at the current clock, -7, so the rows stamped 6 and
    // -7 both fall inside it.
    EXPECT_EQ(call("cache_clear_by_timerange_cmd", R"({"timeRange":""})"), "ok 2");
    EXPECT_EQ(read_file(cache()), "[]");
    EXPECT_EQ(call("cache_clear_by_timerange_cmd", R"({"timeRange":"last_hour"})"), "ok 0");
}

TEST_F(CacheStore, WritesTheRowLayout)
{
    m_now = 1'700'000'000'123;
    // The missing `mime_type` is stored as null and the unknown key is dropped. The escaped é is
    // written as plain UTF-8, while the tab stays escaped.
    auto id
        = answer_of("cache_set", R"({"payload":{"url":"u\u00e9\t","content_blob_b64":"AAEC","extra":5}})");
    EXPECT_EQ(read_file(cache()),
        "[\n"
        "  {\n"
        "    \"id\": \""
            + id.get<std::string>()
            + "\",\n"
              "    \"url\": \"ué\\t\",\n"
              "    \"content_blob_b64\": \"AAEC\",\n"
              "    \"mime_type\": null,\n"
              "    \"size_bytes\": 4,\n"
              "    \"created_at_ms\": 1700000000123,\n"
              "    \"last_accessed_ms\": 1700000000123\n"
              "  }\n"
              "]");
    EXPECT_EQ(call("cache_get", R"({"url":"ué\t"})"), "ok [0,1,2]");
    EXPECT_EQ(call("cache_clear"), "ok null");
    EXPECT_EQ(read_file(cache()), "[]");
}

TEST_F(CacheStore, AnswersTheDecoderTextForBadContent)
{
    // Setting accepts such content; the error comes when it is read back. In `AAF=` the third
    // symbol holds four data bits and two spare bits that must be zero: E is 000100 and passes, F
    // is 000101 and fails. Symbols are reported by ASCII code, 70 for F, with offsets from 0.
    const std::pair<std::string_view, std::string_view> cases[] = {
        { "AAE", "Invalid padding" },
        { "AA=E", "Invalid symbol 61, offset 2." },
        { "AAF=", "Invalid last symbol 70, offset 2." },
        { "A A=", "Invalid symbol 32, offset 1." },
    };
    for (const auto& [content, text] : cases) {
        SCOPED_TRACE(content);
        EXPECT_EQ(call("cache_set", fmt::format(R"({{"payload":["u","{}",null]}})", content)).substr(0, 4),
            "ok \"");
        EXPECT_EQ(call("cache_get", R"({"url":"u"})"), "error " + core::json_quote(text));
    }
}

TEST_F(CacheStore, ReadsTheFileByTheRecordRules)
{
    const std::string row = R"("i","u","AAE=",null,4,1,1)";
    struct Case {
        std::string file;
        std::string expected; // cache_get's answer for "u"
    };
    // Object rows may order their keys freely, omit `mime_type` and carry unknown keys. In the
    // missing-field case column 80 is the row's closing brace; with an eighth element, column 29
    // is that element.
    const Case cases[] = {
        { " \n \n", "ok null" },
        { "[[" + row + "]]", "ok [0,1]" },
        { R"([{"last_accessed_ms":1,"created_at_ms":-1,"size_bytes":4,"content_blob_b64":"AAE=","url":"u","id":"i","x":{}}])",
            "ok [0,1]" },
        { "{}", R"(error "invalid type: map, expected a sequence at line 1 column 0")" },
        { R"([{"id":"i","url":"u","content_blob_b64":"AAE=","size_bytes":4,"created_at_ms":1}])",
            R"(error "missing field `last_accessed_ms` at line 1 column 80")" },
        // The array form needs every member, `mime_type` included.
        { R"([["i","u","AAE="]])",
            R"(error "invalid length 3, expected struct BrowserCacheRow with 7 elements at line 1 column 17")" },
        { R"([["i","u","AAE=",null]])",
            R"(error "invalid length 4, expected struct BrowserCacheRow with 7 elements at line 1 column 22")" },
        { "[[" + row + ",1]]", R"(error "trailing characters at line 1 column 29")" },
        { R"([["i","u","AAE=",null,4,1.0,1]])",
            R"(error "invalid type: floating point `1.0`, expected i64 at line 1 column 27")" },
        { R"([["i","u","AAE=",5,4,1,1]])",
            R"(error "invalid type: integer `5`, expected a string at line 1 column 18")" },
        { "[null]", R"(error "invalid type: null, expected struct BrowserCacheRow at line 1 column 5")" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(cache(), c.file);
        EXPECT_EQ(call("cache_get", R"({"url":"u"})"), c.expected);
        if (c.expected.starts_with("error")) {
            // Set and timed clear need the existing rows, so they fail with the same error and
            // leave the file untouched.
            EXPECT_EQ(call("cache_set", R"({"payload":["v","",null]})"), c.expected);
            EXPECT_EQ(call("cache_clear_by_timerange_cmd", R"({"timeRange":"x"})"), c.expected);
            EXPECT_EQ(read_file(cache()), c.file);
        }
    }
    // The file still holds the last case, `[null]`; a full clear succeeds on it because it does
    // not depend on the old rows.
    EXPECT_EQ(call("cache_clear"), "ok null");
    EXPECT_EQ(read_file(cache()), "[]");
}

TEST_F(CacheStore, ReadsThePayloadArgument)
{
    struct Case {
        std::string_view payload;
        std::string_view detail;
    };
    // The first payload also lacks `url`, yet the type error wins: values are checked as they are
    // met, missing fields afterwards. In array form even a null `mime_type` must be written out.
    const Case cases[] = {
        { R"({"content_blob_b64":"","mime_type":5})", "invalid type: integer `5`, expected a string" },
        { R"({"mime_type":"x"})", "missing field `url`" },
        { R"({"url":"u"})", "missing field `content_blob_b64`" },
        { R"(["u"])", "invalid length 1, expected struct BrowserCacheSetPayload with 3 elements" },
        { R"(["u",""])", "invalid length 2, expected struct BrowserCacheSetPayload with 3 elements" },
        { R"(["u","",null,1])", "invalid length 4, expected fewer elements in array" },
        { "null", "invalid type: null, expected struct BrowserCacheSetPayload" },
        { "7", "invalid type: integer `7`, expected struct BrowserCacheSetPayload" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(call("cache_set", "{\"payload\":" + std::string(c.payload) + "}"),
            invalid_args("cache_set", "payload", c.detail));
    }
    EXPECT_FALSE(fs::exists(cache()));
    EXPECT_EQ(call("cache_clear_by_timerange_cmd", R"({"timeRange":null})"),
        invalid_args("cache_clear_by_timerange_cmd", "timeRange", "invalid type: null, expected a string"));
}

} // namespace
} // namespace zorva::stores::testing
