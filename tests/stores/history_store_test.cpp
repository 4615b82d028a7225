/*
 * Checks the browsing history kept in config/history.json through the commands that get, set,
 * append and clear it. Appending reads the file, puts a new entry stamped from `m_now` in front
 * and writes the whole store back; a timed clear also reads first, then drops the entries stamped
 * at or after a cutoff. Setting and full clearing replace the file whatever it holds, which makes
 * them the way out of a damaged one. The same record shapes are decoded from the file and from
 * command arguments, but with different rules and error texts, so each source has its own table of
 * cases.
 */
#include "support/store_fixture.h"

namespace zorva::stores::testing {
namespace {

class HistoryStore : public StoreTest {
protected:
    fs::path history() const { return config_file("history.json"); }
};

TEST_F(HistoryStore, StartsEmptyWithoutCreatingTheFile)
{
    EXPECT_EQ(call("history_get"), R"(ok {"entries":[]})");
    EXPECT_TRUE(fs::is_directory(root() / "config"));
    EXPECT_FALSE(fs::exists(history()));

    // Unlike the read above, a timed clear writes the store back even when it removes nothing, so
    // the file exists from here on.
    EXPECT_EQ(call("history_clear_by_timerange", R"({"timeRange":"last_day"})"), "ok 0");
    EXPECT_EQ(read_file(history()), "{\n  \"entries\": []\n}");
}

TEST_F(HistoryStore, WritesTheStoreLayout)
{
    // One entry comes as an object and one as an array; both are written as objects with the keys
    // in a fixed order, and the unknown keys are dropped. The second timestamp is the largest
    // signed 64-bit value, which must survive without rounding.
    EXPECT_EQ(
        call("history_set",
            R"({"store":{"entries":[{"id":"a","url":"https://x/é","title":"t\"\\\n\u0001","visited_at_ms":-5,)"
            R"("extra":[1]},["b","u","",9223372036854775807]],"other":1}})"),
        "ok null");
    EXPECT_EQ(read_file(history()),
        "{\n"
        "  \"entries\": [\n"
        "    {\n"
        "      \"id\": \"a\",\n"
        "      \"url\": \"https://x/é\",\n"
        "      \"title\": \"t\\\"\\\\\\n\\u0001\",\n"
        "      \"visited_at_ms\": -5\n"
        "    },\n"
        "    {\n"
        "      \"id\": \"b\",\n"
        "      \"url\": \"u\",\n"
        "      \"title\": \"\",\n"
        "      \"visited_at_ms\": 9223372036854775807\n"
        "    }\n"
        "  ]\n"
        "}");
    EXPECT_EQ(call("history_get"),
        R"(ok {"entries":[{"id":"a","url":"https://x/é","title":"t\"\\\n\u0001","visited_at_ms":-5},)"
        R"({"id":"b","url":"u","title":"","visited_at_ms":9223372036854775807}]})");

    EXPECT_EQ(call("history_clear"), "ok null");
    EXPECT_EQ(read_file(history()), "{\n  \"entries\": []\n}");
}

TEST_F(HistoryStore, AppendsNewestFirstWithTheClock)
{
    m_now = 1000;
    EXPECT_EQ(call("history_append", R"({"url":"https://a","title":"A"})"), "ok null");
    m_now = -7; // a clock before 1970 is still stored as it reads
    EXPECT_EQ(call("history_append", R"({"url":"https://a","title":"A"})"), "ok null");
    auto entries = answer_of("history_get")["entries"];
    ASSERT_EQ(entries.size(), 2u);
    // Order follows the appends and not the timestamps: -7 comes before 1000 because it was added
    // last. A repeated address is kept as a second entry with its own id.
    EXPECT_EQ(entries[0]["visited_at_ms"], -7);
    EXPECT_EQ(entries[1]["visited_at_ms"], 1000);
    EXPECT_EQ(entries[0]["url"], "https://a");
    EXPECT_NE(entries[0]["id"], entries[1]["id"]);
    EXPECT_EQ(entries[0]["id"].get<std::string>().size(), 36u);
}

TEST_F(HistoryStore, ClearsTheNamedRecentPeriod)
{
    m_now = 10'000'000'000;
    // Stamps run from newest to oldest and sit on both sides of each cutoff, so an off-by-one
    // shows. For `last_hour` the cutoff is now minus 3,600,000 and is inclusive: e0, e1 and e2 go,
    // while e3, one millisecond older, stays. The entry stamped in the future counts as recent in
    // every period.
    const std::int64_t stamps[] = {
        m_now + 1,
        m_now,
        m_now - 3'600'000,
        m_now - 3'600'001,
        m_now - 86'400'000,
        m_now - 86'400'001,
        m_now - 604'800'000,
        m_now - 604'800'001,
        -5,
    };
    std::string entries;
    // Builds entries in array form; the third stamp gives `["e2","u","t",9996400000]`.
    for (std::size_t i = 0; i < std::size(stamps); ++i)
        entries += fmt::format("{}[\"e{}\",\"u\",\"t\",{}]", i ? "," : "", i, stamps[i]);
    const std::string store = R"({"store":{"entries":[)" + entries + "]}}";

    struct Case {
        std::string_view range;
        int removed; // the first `removed` entries go, the rest stay in order
    };
    const Case cases[] = {
        { "last_hour", 3 },
        { "last_day", 5 },
        { "last_week", 7 },
        // Any other text starts the period now: only entries stamped now or later go.
        { "Last_Hour", 2 },
        { " last_hour", 2 },
        { "", 2 },
        { "all", 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        // Each case starts again from the full list, since the clear before it has removed
        // entries.
        ASSERT_EQ(call("history_set", store), "ok null");
        EXPECT_EQ(call("history_clear_by_timerange", "{\"timeRange\":" + core::json_quote(c.range) + "}"),
            fmt::format("ok {}", c.removed));
        auto left = answer_of("history_get")["entries"];
        ASSERT_EQ(left.size(), std::size(stamps) - c.removed);
        // With 3 of 9 removed, 6 remain and the first of them must be e3; matching ids by offset
        // also proves that the order was kept.
        for (std::size_t i = 0; i < left.size(); ++i)
            EXPECT_EQ(left[i]["id"], fmt::format("e{}", i + c.removed));
    }
    EXPECT_EQ(call("history_clear_by_timerange", "{}"),
        invalid_args("history_clear_by_timerange", "timeRange",
            "command history_clear_by_timerange missing required key timeRange"));
}

TEST_F(HistoryStore, ReadsTheFileByTheRecordRules)
{
    struct Case {
        std::string_view file;
        std::string_view expected; // history_get's answer
    };
    // The store itself may be an array holding its one member, so `[]` and `[[]]` both mean no
    // entries. Keys are case-sensitive: `ID` is ignored as unknown and does not stand in for `id`.
    // A timestamp must be written as an integer, so `1e3` is refused as the floating point
    // `1000.0`. The lowest 64-bit value is accepted, while one above the highest is out of range.
    // A byte order mark is not treated as blank.
    const Case cases[] = {
        { "", R"(ok {"entries":[]})" },
        { " \n\t\r\n\u3000 ", R"(ok {"entries":[]})" }, // Unicode White_Space counts as blank
        { "{}", R"(ok {"entries":[]})" },
        { "[]", R"(ok {"entries":[]})" },
        { "[[]]", R"(ok {"entries":[]})" },
        { R"({"other":{"a":[1,{"b":null}]},"entries":[["i","u","t",-5]]})",
            R"(ok {"entries":[{"id":"i","url":"u","title":"t","visited_at_ms":-5}]})" },
        { R"({"entries":[{"visited_at_ms":1,"title":"t","url":"u","id":"i","ID":"x"}]} )",
            R"(ok {"entries":[{"id":"i","url":"u","title":"t","visited_at_ms":1}]})" },
        { "\xEF\xBB\xBF{}", R"(error "expected value at line 1 column 1")" },
        { "\xff", R"(error "stream did not contain valid UTF-8")" },
        { "5",
            R"(error "invalid type: integer `5`, expected struct BrowserGlobalHistoryStore at line 1 column 1")" },
        { "null",
            R"(error "invalid type: null, expected struct BrowserGlobalHistoryStore at line 1 column 4")" },
        { R"({"entries":null})", R"(error "invalid type: null, expected a sequence at line 1 column 15")" },
        { R"({"entries":[],"entries":[]})", R"(error "duplicate field `entries` at line 1 column 23")" },
        { R"([[],[]])", R"(error "trailing characters at line 1 column 5")" },
        { R"([[],])", R"(error "trailing comma at line 1 column 5")" },
        { R"({"entries":[{"id":"i","url":"u","visited_at_ms":1}]})",
            R"(error "missing field `title` at line 1 column 50")" },
        { R"({"entries":[{"ID":"i","url":"u","title":"t","visited_at_ms":1}]})",
            R"(error "missing field `id` at line 1 column 62")" },
        { R"({"entries":[{"id":"i","id":"j"}]})", R"(error "duplicate field `id` at line 1 column 26")" },
        { R"({"entries":[["i","u","t"]]})",
            R"(error "invalid length 3, expected struct HistoryEntry with 4 elements at line 1 column 25")" },
        { R"({"entries":[["i","u","t",1,2]]})", R"(error "trailing characters at line 1 column 28")" },
        { R"({"entries":[["i","u",5,1]]})",
            R"(error "invalid type: integer `5`, expected a string at line 1 column 22")" },
        { R"({"entries":[["i","u","t",1.0]]})",
            R"(error "invalid type: floating point `1.0`, expected i64 at line 1 column 28")" },
        { R"({"entries":[["i","u","t",1e3]]})",
            R"(error "invalid type: floating point `1000.0`, expected i64 at line 1 column 28")" },
        { R"({"entries":[["i","u","t",9223372036854775808]]})",
            R"(error "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 44")" },
        { R"({"entries":[["i","u","t",-9223372036854775808]]})",
            R"(ok {"entries":[{"id":"i","url":"u","title":"t","visited_at_ms":-9223372036854775808}]})" },
        { R"({"entries":[5]})",
            R"(error "invalid type: integer `5`, expected struct HistoryEntry at line 1 column 13")" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(history(), c.file);
        EXPECT_EQ(call("history_get"), c.expected);
        if (c.expected.starts_with("error")) {
            // A damaged file is refused by every command that reads it and left as it is.
            EXPECT_EQ(call("history_append", R"({"url":"u","title":"t"})"), c.expected);
            EXPECT_EQ(call("history_clear_by_timerange", R"({"timeRange":"last_hour"})"), c.expected);
            EXPECT_EQ(read_file(history()), c.file);
            // The statistics command is the exception: it still answers ok on a damaged file and
            // counts the history as 0. The first 19 characters are the prefix up to the colon
            // after `historyCount`; the next check pins the number.
            EXPECT_EQ(call("browser_data_get_stats").substr(0, 19), R"(ok {"historyCount":)");
            EXPECT_NE(call("browser_data_get_stats").find(R"("historyCount":0,)"), std::string::npos);
        }
    }
}

TEST_F(HistoryStore, ReplacesADamagedFileOnClear)
{
    write_file(history(), R"({"entries":[{"id":"a"}]})");
    // The entry lacks `title` as well, but the error names the first missing field in record
    // order. Column 22 is the brace that closes the entry.
    EXPECT_EQ(call("history_append", R"({"url":"u","title":"t"})"),
        R"(error "missing field `url` at line 1 column 22")");
    // Clearing does not depend on the old content, so it repairs the file and the append that
    // failed above now works.
    EXPECT_EQ(call("history_clear"), "ok null");
    EXPECT_EQ(read_file(history()), "{\n  \"entries\": []\n}");
    EXPECT_EQ(call("history_append", R"({"url":"u","title":"t"})"), "ok null");
    EXPECT_EQ(answer_of("history_get")["entries"].size(), 1u);

    // Setting repairs too: a lone brace would be an error to a command that reads the file, but
    // here it is simply overwritten.
    write_file(history(), "{");
    EXPECT_EQ(call("history_set", R"({"store":[]})"), "ok null");
    EXPECT_EQ(read_file(history()), "{\n  \"entries\": []\n}");
}

TEST_F(HistoryStore, ReadsTheStoreArgumentByTheRecordRules)
{
    struct Case {
        std::string_view store;
        std::string_view detail; // empty: accepted
    };
    // Arguments differ from the file in three ways seen here: errors carry no line and column, a
    // repeated key is accepted, and a surplus element is reported as `invalid length 5` where the
    // file gives `trailing characters`.
    const Case cases[] = {
        { "{}", "" },
        { "[]", "" },
        { R"([[["i","u","t",-5]]])", "" },
        { R"({"entries":[],"entries":[["i","u","t",1]]})", "" }, // a repeated key keeps its last value
        { "[[],[]]", "invalid length 2, expected fewer elements in array" },
        { "null", "invalid type: null, expected struct BrowserGlobalHistoryStore" },
        { R"("x")", R"(invalid type: string "x", expected struct BrowserGlobalHistoryStore)" },
        { R"({"entries":null})", "invalid type: null, expected a sequence" },
        { R"({"entries":{}})", "invalid type: map, expected a sequence" },
        { R"({"entries":[["i","u","t"]]})",
            "invalid length 3, expected struct HistoryEntry with 4 elements" },
        { R"({"entries":[["i","u","t",1,2]]})", "invalid length 5, expected fewer elements in array" },
        // Keys are taken in byte order: the wrong type of `url` is met before the missing `id`.
        { R"({"entries":[{"url":5}]})", "invalid type: integer `5`, expected a string" },
        { R"({"entries":[{"url":"u","title":"t"}]})", "missing field `id`" },
        { R"({"entries":[["i","u","t",1.0]]})", "invalid type: floating point `1.0`, expected i64" },
        { R"({"entries":[["i","u","t",9223372036854775808]]})",
            "invalid value: integer `9223372036854775808`, expected i64" },
        { R"({"entries":[true]})", "invalid type: boolean `true`, expected struct HistoryEntry" },
    };
    // This text is not a valid store. It marks the file, so a refused set can be shown to have
    // left it alone, and an accepted set shows that the old content is not needed.
    write_file(history(), "kept");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        auto answer = call("history_set", "{\"store\":" + std::string(c.store) + "}");
        if (c.detail.empty()) {
            EXPECT_EQ(answer, "ok null");
            // Puts the marker back after a successful set, so the next refused case is compared
            // with the same text.
            write_file(history(), "kept");
        } else {
            EXPECT_EQ(answer, invalid_args("history_set", "store", c.detail));
            EXPECT_EQ(read_file(history()), "kept");
        }
    }
    // An absent key and a key holding null are separate failures: the first names the missing key,
    // the second reports the type, as the last check shows.
    EXPECT_EQ(call("history_set"),
        invalid_args("history_set", "store", "command history_set missing required key store"));
    EXPECT_EQ(call("history_append", R"({"url":"u"})"),
        invalid_args("history_append", "title", "command history_append missing required key title"));
    EXPECT_EQ(call("history_append", R"({"url":null,"title":"t"})"),
        invalid_args("history_append", "url", "invalid type: null, expected a string"));
}

} // namespace
} // namespace zorva::stores::testing
