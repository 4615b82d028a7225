/*
 * Checks the stores that keep a caller's text exactly as given, without requiring it to be JSON.
 * The tabs store has one file per vault, named from a hash of the tidied path, while the sidebar,
 * apps and browser bookmark stores each use one fixed file in the config folder. A get answers
 * null while the file is absent and the stored text afterwards. The last test covers what opening
 * a store does to leftover temporary files in its folder.
 */
#include "support/store_fixture.h"

#include "core/sha256.h"
#include "stores/text_stores.h"

namespace zorva::stores::testing {
namespace {

class TextStores : public StoreTest { };

TEST(TabsFileName, NormalisesSeparatorsAndBlanksOnly)
{
    // The hash is taken over the path with forward slashes and no blanks at its ends, so this
    // spelling is already in final form. The length is 5 for `tabs_`, 64 hex digits and 5 for
    // `.json`, 74 in total.
    const std::string reference = tabs_file_name("C:/Users/ana/vault.md");
    EXPECT_EQ(reference, "tabs_" + core::sha256_hex("C:/Users/ana/vault.md") + ".json");
    EXPECT_EQ(reference.size(), 74u);

    struct Case {
        std::string_view path;
        bool same; // names the reference file
    };
    const Case cases[] = {
        { "C:\\Users\\ana\\vault.md", true }, { " \t C:/Users/ana/vault.md \n", true },
        { "C:\\Users/ana\\vault.md", true },
        { "\u3000C:/Users/ana/vault.md\u00A0", true }, // Unicode White_Space at both ends
        { "c:/users/ana/vault.md", false }, // letter case is kept
        { "C:/Users/ana//vault.md", false }, // so are repeated separators
        { "C:/Users/ana/./vault.md", false }, { "C:/Users/ana/vault.md/", false },
        { "C:/Users/ana /vault.md", false }, // inner blanks stay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tabs_file_name(c.path) == reference, c.same);
    }
    // Written out in full, this name also pins the hash function, which the comparison with
    // `core::sha256_hex` above cannot do. A path of blanks only trims down to the same name.
    const std::string empty = "tabs_e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.json";
    EXPECT_EQ(tabs_file_name(""), empty);
    EXPECT_EQ(tabs_file_name(" \r\n\t"), empty);
}

TEST_F(TextStores, KeepsEachTextByteForByte)
{
    EXPECT_EQ(call("config_tabs_get", R"({"vaultFilePath":"C:\\v.md"})"), "ok null");
    EXPECT_TRUE(fs::is_directory(root() / "config"));

    // The text is deliberately broken JSON: it must be stored without parsing. The path is set
    // with a backslash and read back with a slash and outer blanks, and both reach the same file.
    EXPECT_EQ(
        call("config_tabs_set", R"({"vaultFilePath":"C:\\v.md","json":"{not json \"é\"\n"})"), "ok null");
    EXPECT_EQ(read_file(config_file(tabs_file_name("C:/v.md"))), "{not json \"é\"\n");
    EXPECT_EQ(call("config_tabs_get", R"({"vaultFilePath":" C:/v.md "})"), R"(ok "{not json \"é\"\n")");
    EXPECT_EQ(call("config_tabs_get", R"({"vaultFilePath":"c:/v.md"})"), "ok null");

    // Empty text is a stored value: it leaves a file of zero bytes and is answered as an empty
    // string, not as the null of an absent file.
    EXPECT_EQ(call("config_tabs_set", R"({"vaultFilePath":"C:/v.md","json":""})"), "ok null");
    EXPECT_EQ(fs::file_size(config_file(tabs_file_name("C:/v.md"))), 0u);
    EXPECT_EQ(call("config_tabs_get", R"({"vaultFilePath":"C:/v.md"})"), R"(ok "")");

    struct Store {
        std::string_view get;
        std::string_view set;
        std::string_view file;
    };
    const Store stores[] = {
        { "bookmarks_get_sidebar", "bookmarks_set_sidebar", "sidebar_bookmarks.json" },
        { "dashboard_my_apps_get", "dashboard_my_apps_set", "dashboard_my_apps.json" },
        { "bookmarks_get_browser_store", "bookmarks_set_browser_store", "browser_bookmarks.json" },
    };
    for (const auto& s : stores) {
        SCOPED_TRACE(s.set);
        EXPECT_EQ(call(s.get), "ok null");
        // Each text contains its store's own file name, so two stores sharing a file would show up
        // in the second loop, which reads back only after all three writes. The outer blanks check
        // that nothing is trimmed.
        EXPECT_EQ(call(s.set, fmt::format(R"({{"json":"  [{}]  "}})", s.file)), "ok null");
        EXPECT_EQ(read_file(config_file(s.file)), fmt::format("  [{}]  ", s.file));
    }
    // Each store kept its own text.
    for (const auto& s : stores) {
        SCOPED_TRACE(s.get);
        EXPECT_EQ(call(s.get), fmt::format(R"(ok "  [{}]  ")", s.file));
    }
}

TEST_F(TextStores, RefusesWhatIsNotAText)
{
    struct Case {
        std::string_view command;
        std::string_view arguments;
        std::string_view expected;
    };
    const Case cases[] = {
        { "config_tabs_set", R"({"vaultFilePath":"v","json":{"a":1}})",
            "invalid args `json` for command `config_tabs_set`: invalid type: map, expected a string" },
        { "config_tabs_set", R"({"vaultFilePath":"v","json":[1]})",
            "invalid args `json` for command `config_tabs_set`: invalid type: sequence, expected a string" },
        { "config_tabs_set", R"({"json":"x"})",
            "invalid args `vaultFilePath` for command `config_tabs_set`: command config_tabs_set missing "
            "required key vaultFilePath" },
        { "config_tabs_get", R"({"vaultFilePath":null})",
            "invalid args `vaultFilePath` for command `config_tabs_get`: invalid type: null, expected a "
            "string" },
        { "bookmarks_set_sidebar", "{}",
            "invalid args `json` for command `bookmarks_set_sidebar`: command bookmarks_set_sidebar missing "
            "required key json" },
    };
    // The table holds plain messages; the answer carries them as a JSON string, hence the quoting.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(call(c.command, c.arguments), "error " + core::json_quote(c.expected));
    }
    EXPECT_FALSE(fs::exists(config_file(tabs_file_name("v"))));
}

TEST_F(TextStores, ReportsFilesThatCannotBeRead)
{
    write_file(config_file("sidebar_bookmarks.json"), "ok \xff");
    EXPECT_EQ(call("bookmarks_get_sidebar"), R"(error "stream did not contain valid UTF-8")");
    // A directory in the file's place makes the read fail with the system's own message, where 21
    // is EISDIR on Linux. The raw string needs the `x` delimiter because the message contains
    // `)"`, which would otherwise end it.
    fs::create_directories(config_file("dashboard_my_apps.json"));
    EXPECT_EQ(call("dashboard_my_apps_get"), R"x(error "Is a directory (os error 21)")x");
}

} // namespace
} // namespace zorva::stores::testing

namespace zorva::stores::testing {
namespace {

// A write killed between making its temporary file and the rename leaves that file behind; the
// next time the store is opened it goes, once it is a minute old. Nothing else in the folder does.
TEST_F(TextStores, RemovesStaleTemporaryFilesWhenAStoreIsOpened)
{
    // The stream is a temporary that closes at the end of its statement, before the timestamp is
    // set back; a later flush would make the file look new again.
    auto place = [](const fs::path& file, std::chrono::seconds old) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "partial";
        fs::last_write_time(file, fs::file_time_type::clock::now() - old);
    };
    struct Store {
        std::string_view get;
        fs::path folder;
    };
    const Store stores[] = {
        { "bookmarks_get_sidebar", root() / "config" },
        { "autofill_get_addresses", root() / "browser" },
    };
    for (const auto& s : stores) {
        SCOPED_TRACE(s.get);
        // Only the first file meets both conditions, a name that starts with the prefix and enough
        // age. The fresh one could belong to a write still in progress; the other two have the
        // prefix in the wrong place or a different prefix.
        place(s.folder / ".zorva-tmp-Ab12Cd", std::chrono::hours(2));
        place(s.folder / ".zorva-tmp-fresh1", std::chrono::seconds(0));
        place(s.folder / "notes.zorva-tmp-old", std::chrono::hours(2));
        place(s.folder / ".other-tmp-Ab12Cd", std::chrono::hours(2));
        // A plain read is enough to open the store and trigger the removal, so the files must be
        // in place before this call.
        EXPECT_TRUE(call(s.get).starts_with("ok "));
        EXPECT_FALSE(fs::exists(s.folder / ".zorva-tmp-Ab12Cd"));
        for (auto kept : { ".zorva-tmp-fresh1", "notes.zorva-tmp-old", ".other-tmp-Ab12Cd" })
            EXPECT_TRUE(fs::exists(s.folder / kept)) << kept;
    }
}

} // namespace
} // namespace zorva::stores::testing
