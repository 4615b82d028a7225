/*
 * Checks the commands for downloads, site settings, app icons and browser data, which check their
 * arguments and then keep nothing. Their answers are fixed texts or a new identifier, so tables of
 * command, arguments and expected answer cover them. The statistics are the exception: their
 * history count comes from the stored history. That is why the last test fills the history,
 * damages its file and then takes its folder away.
 */
#include "support/store_fixture.h"

#include <cctype>

namespace zorva::stores::testing {
namespace {

class BrowsingData : public StoreTest { };

// "ok" and a version-4 UUID text in lower case with hyphens.
bool is_new_identifier(std::string_view answer)
{
    // `ok ` takes 3 characters and the quoted identifier 38. Checking the length first makes sure
    // that the 36 characters cut out below are exactly what stands between the quotes.
    if (answer.size() != 3 + 38 || !answer.starts_with("ok \"") || !answer.ends_with("\""))
        return false;
    auto id = answer.substr(4, 36);
    for (std::size_t i = 0; i < id.size(); ++i) {
        // The hyphens part the text into groups of 8, 4, 4, 4 and 12 digits.
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // A hyphen has to stand at these four places and nowhere else. The casts matter because
        // the character functions are undefined for negative values, which a plain char can have.
        if (hyphen != (id[i] == '-') || (!hyphen && !std::isxdigit(static_cast<unsigned char>(id[i])))
            || std::isupper(static_cast<unsigned char>(id[i])))
            return false;
    }
    // The digit at 14 opens the third group and is the version. The one at 19 opens the fourth and
    // holds the variant, whose two fixed bits leave only 8, 9, a or b.
    return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}
// Expected both when nothing is stored and when the history cannot be read.
constexpr std::string_view kZeroStats
    = R"(ok {"historyCount":0,"downloadsCount":0,"cookiesCount":0,"cacheCount":0,"cacheSizeBytes":0,)"
      R"("autofillAddressesCount":0,"autofillPaymentCount":0,"siteSettingsCount":0})";

// Each row runs up to three times: as written, without its required key, and with that key set to
// null.
TEST_F(BrowsingData, IdleCommandsAnswerTheirFixedResults)
{
    struct Case {
        std::string_view command;
        std::string_view arguments;
        std::string_view answer; // "uuid": a new identifier
        std::string_view required; // a key whose absence is refused ("" when none is required)
    };
    // `download_start` has two rows so that each of its required keys, `url` and `filename`, gets
    // its turn. The optional `localPath` and `timeRange` may be null as well as absent. The icon
    // text is accepted although it is not base64, so these commands do not check the content of
    // what they drop.
    const Case cases[] = {
        { "downloads_get", "{}", R"(ok {"entries":[]})", "" },
        { "downloads_set", R"({"store":{"entries":[["i","u","f","p",-1,0,"s",0,null,null]]}})", "ok null",
            "store" },
        { "downloads_clear_by_timerange_cmd", R"({"timeRange":""})", "ok 0", "timeRange" },
        { "download_start", R"({"url":"u","filename":"f"})", "uuid", "url" },
        { "download_start", R"({"url":"u","filename":"f","localPath":null})", "uuid", "filename" },
        { "download_cancel", R"({"id":"x"})", "ok null", "id" },
        { "download_delete", R"({"id":"x"})", "ok null", "id" },
        { "download_open", R"({"id":"x"})", "ok null", "id" },
        { "browser_data_get_stats", "{}", kZeroStats, "" },
        { "browser_data_delete", R"({"category":"all"})", "ok 0", "category" },
        { "browser_data_delete", R"({"category":"all","timeRange":null})", "ok 0", "category" },
        { "site_settings_get", "{}", "ok []", "" },
        { "site_settings_set", R"({"payload":["d","camera","allow"]})", "uuid", "payload" },
        { "site_settings_clear", "{}", "ok null", "" },
        { "zorva_app_icons_get", "{}", "ok []", "" },
        { "zorva_app_icon_set", R"({"appKey":"k","iconDataBase64":"not base64!"})", "ok null",
            "iconDataBase64" },
        { "zorva_app_icon_delete", R"({"appKey":"k"})", "ok null", "appKey" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        SCOPED_TRACE(c.arguments);
        auto answer = call(c.command, c.arguments);
        if (c.answer == "uuid")
            EXPECT_TRUE(is_new_identifier(answer)) << answer;
        else
            EXPECT_EQ(answer, c.answer);
        if (c.required.empty())
            continue;
        // Works on the parsed arguments, so only the one key changes and the others stay valid.
        // Otherwise the error could be about a different key.
        auto arguments = core::parse_json(c.arguments).take_value();
        arguments.erase(std::string(c.required));
        EXPECT_EQ(call(c.command, core::write_json(arguments)),
            invalid_args(c.command, c.required,
                fmt::format("command {} missing required key {}", c.command, c.required)));
        arguments[std::string(c.required)] = nullptr;
        // Only the start of the message is compared, since the expected type named after it
        // depends on the command.
        EXPECT_NE(call(c.command, core::write_json(arguments)).find("invalid type: null"), std::string::npos);
    }
    // The same arguments twice must give two identifiers, so the answer is not derived from the
    // URL or the file name.
    EXPECT_NE(call("download_start", R"({"url":"u","filename":"f"})"),
        call("download_start", R"({"url":"u","filename":"f"})"));
    // Nothing is kept anywhere.
    EXPECT_EQ(call("downloads_get"), R"(ok {"entries":[]})");
    EXPECT_EQ(call("site_settings_get"), "ok []");
    // Not even the folder is created, although the commands above include several that set or
    // delete.
    EXPECT_FALSE(fs::exists(root() / "browser"));
}

// The records are dropped, but a caller still gets an error for a malformed one.
TEST_F(BrowsingData, ValidatesTheRecordsItDrops)
{
    struct Case {
        std::string_view command;
        std::string_view key;
        std::string_view value;
        std::string_view detail; // empty: accepted
    };
    // The store has one member, so `{}`, `[]` and `[[]]` all mean no downloads and a second
    // element is too many. A download entry in array form needs exactly ten values, so nine and
    // eleven are tried. An entry with only `"url":5` fails on the type of that value, before the
    // members it lacks are reported.
    const Case cases[] = {
        { "downloads_set", "store", "{}", "" },
        { "downloads_set", "store", "[]", "" },
        { "downloads_set", "store", "[[]]", "" },
        { "downloads_set", "store", "[[],[]]", "invalid length 2, expected fewer elements in array" },
        { "downloads_set", "store", R"({"entries":null})", "invalid type: null, expected a sequence" },
        { "downloads_set", "store", "5", "invalid type: integer `5`, expected struct DownloadsStore" },
        { "downloads_set", "store",
            R"({"entries":[{"id":"i","url":"u","filename":"f","filepath":"p","size_bytes":1,"downloaded_bytes":0,"started_at":0}]})",
            "missing field `status`" },
        { "downloads_set", "store",
            R"({"entries":[{"id":"i","url":"u","filename":"f","filepath":"p","size_bytes":1.5,"downloaded_bytes":0,"status":"s","started_at":0}]})",
            "invalid type: floating point `1.5`, expected i64" },
        { "downloads_set", "store",
            R"({"entries":[{"id":"i","url":"u","filename":"f","filepath":"p","size_bytes":9223372036854775808,"downloaded_bytes":0,"status":"s","started_at":0}]})",
            "invalid value: integer `9223372036854775808`, expected i64" },
        { "downloads_set", "store", R"({"entries":[{"url":5}]})",
            "invalid type: integer `5`, expected a string" },
        { "downloads_set", "store", R"({"entries":[["i","u","f","p",1,0,"s",0,null]]})",
            "invalid length 9, expected struct DownloadEntry with 10 elements" },
        { "downloads_set", "store", R"({"entries":[["i","u","f","p",1,0,"s",0,null,null,1]]})",
            "invalid length 11, expected fewer elements in array" },
        { "downloads_set", "store", R"({"entries":["x"]})",
            R"(invalid type: string "x", expected struct DownloadEntry)" },
        { "site_settings_set", "payload", R"({"domain":"d","status":"s"})",
            "missing field `permission_type`" },
        { "site_settings_set", "payload", R"(["d","p"])",
            "invalid length 2, expected struct SiteSettingSetPayload with 3 elements" },
        { "site_settings_set", "payload", R"(["d","p","s","x"])",
            "invalid length 4, expected fewer elements in array" },
        { "site_settings_set", "payload", "null",
            "invalid type: null, expected struct SiteSettingSetPayload" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Doubled braces are literal ones: the key `store` with the value `[]` gives
        // `{"store":[]}`.
        auto answer = call(c.command, fmt::format(R"({{"{}":{}}})", c.key, c.value));
        if (c.detail.empty())
            EXPECT_TRUE(answer.starts_with("ok ")) << answer;
        else
            EXPECT_EQ(answer, invalid_args(c.command, c.key, c.detail));
    }
}

// Three history entries raise the history count to 3, the one with a negative time included. The
// cache entry is accepted, yet the cache count and size stay 0.
TEST_F(BrowsingData, CountsTheHistoryOnly)
{
    EXPECT_EQ(call("browser_data_get_stats"), kZeroStats);
    EXPECT_EQ(
        call("history_set", R"({"store":[[["a","u","t",1],["b","u","t",-1],["c","u","t",9]]]})"), "ok null");
    EXPECT_EQ(call("cache_set", R"({"payload":["u","AAAA",null]})").substr(0, 3), "ok ");
    EXPECT_EQ(call("browser_data_get_stats"),
        R"(ok {"historyCount":3,"downloadsCount":0,"cookiesCount":0,"cacheCount":0,"cacheSizeBytes":0,)"
        R"("autofillAddressesCount":0,"autofillPaymentCount":0,"siteSettingsCount":0})");
    // A history file that does not parse counts as no history: the statistics give zeros, not an
    // error.
    write_file(config_file("history.json"), "{oops");
    EXPECT_EQ(call("browser_data_get_stats"), kZeroStats);
    // With this value the history has no folder at all. The statistics hide that behind zeros as
    // well, while `history_get` passes the error on to its caller.
    setenv("APPDATA", "\xc0\xaf", 1); // no valid folder name
    EXPECT_EQ(call("browser_data_get_stats"), kZeroStats);
    EXPECT_EQ(call("history_get"), R"(error "APPDATA not set")");
}

} // namespace
} // namespace zorva::stores::testing
