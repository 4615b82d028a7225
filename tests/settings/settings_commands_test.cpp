/*
 * Calls the settings commands by name with JSON arguments and compares the reply, and often the
 * exact text of the configuration file as well. A reply reads as "ok" plus JSON, "error" plus a
 * JSON string, or "not found". Files and environment variables belong to the test's fixture, so
 * within a test each call sees what earlier calls wrote, and the order of the statements matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/command_table.h"
#include "core/json.h"
#include "core/registry.h"
#include "support/app_fixture.h"

namespace zorva::settings {
namespace {

    namespace fs = std::filesystem;

    // Registers the whole command table, not just the settings commands, because the tests below
    // also call history commands to see the storage root in use.
    class SettingsCommands : public zorva::testing::AppFixture {
    protected:
        void SetUp() override
        {
            AppFixture::SetUp();
            app::register_all_commands(m_registry);
        }

        fs::path config_file() const { return app_data() / "app_config.json"; }
        void write_config(std::string_view text) { write_file(config_file(), text); }
        std::string read_config() const { return read_file(config_file()); }
    };

    // An absent file counts as a configuration with nothing set, so the getters answer an empty
    // string rather than an error. The first set command creates the file.
    TEST_F(SettingsCommands, StartWithNoFileAndWriteTheStoreForm)
    {
        EXPECT_EQ(call("config_get_username"), "ok \"\"");
        EXPECT_EQ(call("config_get_user_profile"), "ok \"\"");
        EXPECT_FALSE(fs::exists(config_file()));

        EXPECT_EQ(call("config_set_username", R"({"username":"ana \"q\""})"), "ok null");
        // Compared byte for byte: three fields in a fixed order, unset ones as null, two-space
        // indentation and no line break at the end.
        EXPECT_EQ(read_config(), "{\n  \"storage_path\": null,\n  \"username\": \"ana \\\"q\\\"\",\n  \"user_profile\": null\n}");
        EXPECT_EQ(call("config_get_username"), "ok \"ana \\\"q\\\"\"");

        // An empty name is stored as an empty string, not turned back into null. The getter
        // answers the same for both, so only the file's text can tell them apart.
        EXPECT_EQ(call("config_set_username", R"({"username":""})"), "ok null");
        EXPECT_EQ(call("config_get_username"), "ok \"\"");
        EXPECT_NE(read_config().find("\"username\": \"\","), std::string::npos);
    }

    // Reading or writing the configuration removes what a write killed before its rename left in
    // its folder.
    TEST_F(SettingsCommands, OpeningTheFileRemovesStaleTemporaries)
    {
        // The getter also receives the username argument and ignores it, so one call form serves
        // both commands. The temporaries are placed anew in each round, since the round before has
        // removed the stale ones.
        for (std::string_view command : { "config_get_username", "config_set_username" }) {
            SCOPED_TRACE(command);
            place_temporaries(app_data());
            EXPECT_TRUE(call(command, R"({"username":"ana"})").starts_with("ok "));
            expect_stale_temporaries_removed(app_data());
        }
    }

    // A damaged file makes the getter and the setter fail with the same text, which shows that the
    // setter reads the old configuration before it writes.
    TEST_F(SettingsCommands, FailOnAFileThatCannotBeRead)
    {
        struct Case {
            std::string_view file;
            std::string_view expected;
        };
        const Case cases[] = {
            { "", "error \"EOF while parsing a value at line 1 column 0\"" },
            { "  \n", "error \"EOF while parsing a value at line 2 column 0\"" },
            { R"({"username":"a","username":null})", "error \"duplicate field `username` at line 1 column 26\"" },
            { R"({"username":5})", "error \"invalid type: integer `5`, expected a string at line 1 column 13\"" },
            { "5", "error \"invalid type: integer `5`, expected struct AppConfig at line 1 column 1\"" },
            { R"({"username":"a"} x)", "error \"trailing characters at line 1 column 18\"" },
            { "{\"username\" \"a\"}", "error \"expected `:` at line 1 column 13\"" },
            { "\xff", "error \"stream did not contain valid UTF-8\"" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file);
            write_config(c.file);
            EXPECT_EQ(call("config_get_username"), c.expected);
            EXPECT_EQ(call("config_set_username", R"({"username":"b"})"), c.expected);
            EXPECT_EQ(read_config(), c.file); // the set command wrote nothing
        }
    }

    // Text that is not UTF-8 never reaches a store: the argument reader refuses it. A file spoiled
    // before that is damaged like any other: its readers answer the error, and the commands that
    // replace a store without reading it still mend it.
    TEST_F(SettingsCommands, RefuseInvalidUtf8AndTreatASpoiledFileAsDamaged)
    {
        // The two bytes are an overlong form of a slash, which UTF-8 forbids. They occupy columns
        // 14 and 15, and the error is reported at the closing quote in column 16.
        auto refused = core::parse_json("{\"username\":\"\xC0\xAF\"}");
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().text, "invalid unicode code point at line 1 column 16");

        const std::string damaged = "error \"stream did not contain valid UTF-8\"";
        auto history = m_folder / "roaming" / "ZORVA" / "config" / "history.json";
        fs::create_directories(history.parent_path());
        std::ofstream(history) << "{\"entries\":[[\"i\",\"u\",\"\xC0\xAF\",1]]}";
        EXPECT_EQ(call("history_get"), damaged);
        EXPECT_EQ(call("history_set", R"({"store":{"entries":[]}})"), "ok null");
        EXPECT_EQ(call("history_get"), R"(ok {"entries":[]})");

        const std::string spoiled = "{\n  \"storage_path\": null,\n  \"username\": \"\xC0\xAF\",\n  \"user_profile\": null\n}";
        write_config(spoiled);
        EXPECT_EQ(call("config_get_username"), damaged);
        EXPECT_EQ(call("config_set_username", R"({"username":"b"})"), damaged);
        EXPECT_EQ(call("config_get_storage_path"), damaged);
        EXPECT_EQ(read_config(), spoiled);
        EXPECT_EQ(call("config_import_from_legacy", R"({"legacyAppDataPath":"x"})"), "ok null");
    }

    TEST_F(SettingsCommands, ReadTheArrayFormAndDropUnknownKeys)
    {
        // In the array form values are matched by position: the first is the storage path, the
        // second the username, and the list may stop before the profile.
        write_config(R"(["/data", "ana"])");
        EXPECT_EQ(call("config_get_username"), "ok \"ana\"");
        EXPECT_EQ(call("config_get_storage_path"), "ok \"/data\"");

        // The profile is JSON kept as text inside a string, so its quotes are escaped once more in
        // the answer and in the file. The unknown key is accepted on reading, but the rewrite
        // keeps only the three known fields.
        write_config(R"({"other":{"deep":[1]},"user_profile":"{\"x\":1}"})");
        EXPECT_EQ(call("config_get_user_profile"), "ok \"{\\\"x\\\":1}\"");
        EXPECT_EQ(call("config_set_username", R"({"username":"b"})"), "ok null");
        EXPECT_EQ(read_config(), "{\n  \"storage_path\": null,\n  \"username\": \"b\",\n  \"user_profile\": \"{\\\"x\\\":1}\"\n}");
    }

    TEST_F(SettingsCommands, CheckArgumentsBeforeTheBody)
    {
        struct Case {
            std::string_view name;
            std::string_view arguments;
            std::string_view expected;
        };
        // Refusals name the argument and the command. A missing key, null and each wrong type have
        // their own wording, extra arguments are ignored, and command names are matched exactly:
        // another case or a trailing blank gives "not found".
        const Case cases[] = {
            { "config_set_storage_path", "{}",
                "error \"invalid args `path` for command `config_set_storage_path`: command config_set_storage_path "
                "missing required key path\"" },
            { "config_set_storage_path", R"({"path":5})",
                "error \"invalid args `path` for command `config_set_storage_path`: invalid type: integer `5`, "
                "expected a string\"" },
            { "config_set_storage_path", R"({"path":null})",
                "error \"invalid args `path` for command `config_set_storage_path`: invalid type: null, expected a "
                "string\"" },
            { "config_set_username", R"({"username":[1]})",
                "error \"invalid args `username` for command `config_set_username`: invalid type: sequence, expected "
                "a string\"" },
            { "config_set_username", R"({"username":{"a":1}})",
                "error \"invalid args `username` for command `config_set_username`: invalid type: map, expected a "
                "string\"" },
            { "config_set_username", R"({"username":1.5})",
                "error \"invalid args `username` for command `config_set_username`: invalid type: floating point "
                "`1.5`, expected a string\"" },
            { "config_set_username", R"({"username":true})",
                "error \"invalid args `username` for command `config_set_username`: invalid type: boolean `true`, "
                "expected a string\"" },
            { "config_import_from_legacy", "{}",
                "error \"invalid args `legacyAppDataPath` for command `config_import_from_legacy`: command "
                "config_import_from_legacy missing required key legacyAppDataPath\"" },
            { "config_import_from_legacy", R"({"legacyAppDataPath":"C:\\old"})", "ok null" },
            { "config_get_username", R"({"extra":1})", "ok \"\"" },
            { "Config_get_storage_path", "{}", "not found" },
            { "config_get_storage_path ", "{}", "not found" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(c.arguments);
            EXPECT_EQ(call(c.name, c.arguments), c.expected);
        }
        // Neither the refused setters nor the accepted import left a configuration file behind.
        EXPECT_FALSE(fs::exists(config_file()));
    }

    TEST_F(SettingsCommands, ResolveTheStorageRoot)
    {
        auto app_data = (m_folder / "roaming").string();
        EXPECT_EQ(call("config_get_storage_path"), "ok " + core::json_quote(app_data + "/ZORVA"));
        EXPECT_EQ(call("check_storage_available"), "ok false"); // neither the root nor its parent exists
        fs::create_directories(m_folder / "roaming");
        EXPECT_EQ(call("check_storage_available"), "ok true"); // the parent exists
        EXPECT_FALSE(fs::exists(m_folder / "roaming" / "ZORVA"));

        // A value that is not UTF-8 is reported as not set and gives an error, with no fallback to
        // another folder. The next test shows that an empty value does fall back.
        m_environment.set("APPDATA", "\xc0\xaf");
        EXPECT_EQ(call("config_get_storage_path"), "error \"APPDATA not set\"");
        EXPECT_EQ(call("check_storage_available"), "error \"APPDATA not set\"");
        EXPECT_EQ(call("history_get"), "error \"APPDATA not set\"");

        // A configured path takes precedence over APPDATA, so the getter works again although the
        // variable is still unusable. The path is kept as given, with its blanks, and even an
        // empty one counts as configured.
        EXPECT_EQ(call("config_set_storage_path", R"({"path":" /with blanks "})"), "ok null");
        EXPECT_EQ(call("config_get_storage_path"), "ok \" /with blanks \"");

        EXPECT_EQ(call("config_set_storage_path", R"({"path":""})"), "ok null");
        EXPECT_EQ(call("config_get_storage_path"), "ok \"\"");
        EXPECT_EQ(call("check_storage_available"), "ok false");

        // The root here is a regular file, and the answer is still true: the check does not demand
        // a folder.
        auto file_root = m_folder / "a-file";
        std::ofstream(file_root) << "x";
        EXPECT_EQ(call("config_set_storage_path", "{\"path\":" + core::json_quote(file_root.string()) + "}"), "ok null");
        EXPECT_EQ(call("check_storage_available"), "ok true");
    }

    // Without APPDATA the roaming folder is found as on any Linux desktop.
    TEST_F(SettingsCommands, FindTheRoamingFolderWithoutAppData)
    {
        const std::string home = (m_folder / "home").string();
        const std::string xdg = (m_folder / "xdg").string();
        struct Case {
            std::string_view name;
            std::optional<std::string> app_data, xdg_data_home;
            std::string expected_root;
        };
        // The order of choice is APPDATA, then XDG_DATA_HOME, then .local/share under HOME. An
        // empty APPDATA or a relative XDG_DATA_HOME is passed over, and a trailing separator is
        // not doubled: win/ gives win/ZORVA.
        const Case cases[] = {
            { "APPDATA wins", (m_folder / "win").string(), xdg, (m_folder / "win" / "ZORVA").string() },
            { "APPDATA with a trailing separator", (m_folder / "win/").string(), std::nullopt,
                (m_folder / "win" / "ZORVA").string() },
            { "XDG_DATA_HOME", std::nullopt, xdg, xdg + "/ZORVA" },
            { "empty APPDATA counts as unset", "", xdg, xdg + "/ZORVA" },
            { "HOME's data folder", std::nullopt, std::nullopt, home + "/.local/share/ZORVA" },
            { "a relative XDG_DATA_HOME is ignored", std::nullopt, "rel/data", home + "/.local/share/ZORVA" },
        };
        m_environment.set("HOME", home);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Each round sets or unsets both variables, because a value left from the row before
            // would change which folder is chosen.
            if (c.app_data)
                m_environment.set("APPDATA", *c.app_data);
            else
                m_environment.unset("APPDATA");
            if (c.xdg_data_home)
                m_environment.set("XDG_DATA_HOME", *c.xdg_data_home);
            else
                m_environment.unset("XDG_DATA_HOME");
            EXPECT_EQ(call("config_get_storage_path"), "ok " + core::json_quote(c.expected_root));
            EXPECT_FALSE(fs::exists(c.expected_root)); // resolving creates nothing
            // A store command makes the root and its config folder there.
            EXPECT_EQ(call("history_get"), R"(ok {"entries":[]})");
            EXPECT_TRUE(fs::is_directory(fs::path(c.expected_root) / "config"));
            EXPECT_EQ(call("check_storage_available"), "ok true");
            // Rows share roots, for example both APPDATA rows use win/ZORVA, so the folder has to
            // go, or the check that resolving creates nothing would fail in the next row.
            fs::remove_all(c.expected_root);
        }
    }

} // namespace
} // namespace zorva::settings
