/*
 * Calls the commands that get, save and delete a provider's API key for a workspace, then checks
 * both the answers and the settings.json left behind. Keys sit in two objects of that file,
 * apiKeys and api_keys_v1; a read prefers the first, and a save puts sealed values in both. The
 * tests usually write a settings file, run commands on it through the fixture's helpers and
 * inspect the file again, so the order of calls within a test matters.
 */
#include <sys/stat.h>

#include "core/secret_box.h"
#include "system/workspace_api_keys.h"
#include "system_fixture.h"
#include "support/result_checks.h"

namespace zorva::system {
namespace {

    using testing::SystemFixture;
    namespace fs = std::filesystem;

    class WorkspaceApiKeys : public SystemFixture {
    protected:
        // Names the path without creating it. Some tests depend on the folder being absent at
        // first.
        fs::path workspace() const { return m_folder / "workspace"; }
        fs::path settings() const { return workspace() / "settings.json"; }
        std::string get(std::string_view provider)
        {
            return call("workspace_get_api_key", core::JsonValue { { "workspacePath", workspace().string() }, { "provider", provider } });
        }
        std::string save(std::string_view provider, std::string_view key)
        {
            return call("workspace_save_api_key",
                core::JsonValue { { "workspacePath", workspace().string() }, { "provider", provider }, { "key", key } });
        }
        std::string remove(std::string_view provider)
        {
            return call("workspace_delete_api_key", core::JsonValue { { "workspacePath", workspace().string() }, { "provider", provider } });
        }
        // A parse failure is recorded and a default value returned, so the test goes on. ASSERT is
        // no option here, since it cannot leave a function that returns a value.
        core::JsonValue stored()
        {
            auto parsed = core::parse_json(read_file(settings()));
            EXPECT_OK(parsed);
            return parsed.ok() ? parsed.value() : core::JsonValue();
        }
    };

    TEST_F(WorkspaceApiKeys, ProviderIdsAreTrimmedAndChecked)
    {
        // The broken file shows the order of checks: a bad provider id must be reported before the
        // file's own error can appear.
        write_file(settings(), "{ broken");
        struct Case {
            std::string_view provider;
            std::string_view answer;
        };
        // Blanks are trimmed at the ends, so two spaces count as no provider, but a blank inside
        // the id makes it invalid.
        const Case cases[] = {
            { "  ", "error \"provider is required\"" }, // before the broken file is read
            { "", "error \"provider is required\"" },
            { "open ai", "error \"invalid provider id\"" },
            { "open.ai", "error \"invalid provider id\"" },
            { "ärger", "error \"invalid provider id\"" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.provider);
            EXPECT_EQ(get(c.provider), c.answer);
            EXPECT_EQ(save(c.provider, "k"), c.answer);
            EXPECT_EQ(remove(c.provider), c.answer);
        }
        // A valid id gets as far as the file. Column 3 is the "b" of "{ broken", where a quoted
        // member name was expected.
        EXPECT_EQ(get("openai"), "error \"key must be a string at line 1 column 3\"");
    }

    TEST_F(WorkspaceApiKeys, SavedKeysReadBackAndNeverSitOnDiskInTheClear)
    {
        EXPECT_EQ(get("openai"), "ok \"\"");
        EXPECT_FALSE(fs::exists(workspace())) << "get creates nothing";
        // The id is trimmed before it is stored, which is why the plain "openai" finds it below.
        EXPECT_EQ(save(" openai ", "sk-secret-1"), "ok null");
        // An empty key is stored and sealed like another one; it does not delete the entry.
        // Reading it gives the same answer as a missing id.
        EXPECT_EQ(save("OpenAI", ""), "ok null"); // another id: case counts
        EXPECT_EQ(get("openai"), "ok \"sk-secret-1\"");
        EXPECT_EQ(get("OpenAI"), "ok \"\"");

        auto text = read_file(settings());
        EXPECT_EQ(text.find("sk-secret-1"), std::string::npos) << text;
        auto document = stored();
        for (auto name : { "apiKeys", "api_keys_v1" }) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(document[name].is_object());
            EXPECT_TRUE(core::SecretBox::is_protected(document[name]["openai"].get<std::string>()));
            EXPECT_TRUE(core::SecretBox::is_protected(document[name]["OpenAI"].get<std::string>()));
        }
        // The struct keyword is needed because a function is also named stat. The sealing key lies
        // outside the workspace, and the 0777 mask drops the file type bits so that just the
        // permissions are compared: read and write for the owner.
        struct stat info { };
        ASSERT_EQ(::stat((m_folder / "roaming" / "com.veltrane.desktop" / "secret.key").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600U);
    }

    TEST_F(WorkspaceApiKeys, NewerObjectWinsTheMerge)
    {
        struct Case {
            std::string_view file;
            std::string_view answer;
        };
        // The merge goes id by id. A string in apiKeys wins even when empty, while a number there,
        // or an apiKeys that is no object, lets the older entry through. A root that is an array,
        // or a blank file, reads as having no keys.
        const Case cases[] = {
            { R"({"apiKeys":{"x":"new"},"api_keys_v1":{"x":"old"}})", "ok \"new\"" },
            { R"({"apiKeys":{"x":5},"api_keys_v1":{"x":"old"}})", "ok \"old\"" },
            { R"({"apiKeys":{"x":""},"api_keys_v1":{"x":"old"}})", "ok \"\"" },
            { R"({"apiKeys":"text","api_keys_v1":{"x":"old"}})", "ok \"old\"" },
            { R"([1,2])", "ok \"\"" },
            { "  \n", "ok \"\"" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file);
            write_file(settings(), c.file);
            EXPECT_EQ(get("x"), c.answer);
            EXPECT_EQ(read_file(settings()), c.file) << "get writes nothing";
        }
    }

    TEST_F(WorkspaceApiKeys, AnOldClearFileIsMigratedByTheNextSave)
    {
        // "old" is in both objects with different values, "keep" in one, and "other" is not a
        // string. The unsorted members and 1.50 show how the file is rewritten.
        write_file(settings(), R"({"zeta":1.50,"apiKeys":{"old":"clear-old","keep":"clear-keep"},"theme":"dark",)"
                               R"("api_keys_v1":{"old":"clear-v1","other":7},"alpha":{"b":1,"a":[]}})");
        EXPECT_EQ(get("old"), "ok \"clear-old\"");
        // Saving one id also seals the clear keys already in the file. Reading alone does not.
        EXPECT_EQ(save("new", "fresh"), "ok null");

        auto text = read_file(settings());
        // clear-v1 lost the merge to clear-old, yet its text must be gone from the file as well.
        for (std::string_view clear : { "clear-old", "clear-keep", "clear-v1", "fresh" })
            EXPECT_EQ(text.find(clear), std::string::npos) << clear;
        EXPECT_EQ(get("old"), "ok \"clear-old\"");
        EXPECT_EQ(get("keep"), "ok \"clear-keep\"");
        EXPECT_EQ(get("new"), "ok \"fresh\"");

        // Every other member survives; members come out in byte order, two-space indent, no final newline.
        auto document = stored();
        // An entry that is not a string is no key, so it is kept unsealed.
        EXPECT_EQ(document["api_keys_v1"]["other"], 7);
        EXPECT_FALSE(text.ends_with("\n"));
        EXPECT_TRUE(text.starts_with("{\n  \"alpha\": {\n    \"a\": [],\n    \"b\": 1\n  },\n  \"apiKeys\": {\n")) << text;
        // Numbers are written afresh from their value, so 1.50 becomes 1.5.
        EXPECT_NE(text.find("\"theme\": \"dark\",\n  \"zeta\": 1.5\n}"), std::string::npos) << text;
    }

    TEST_F(WorkspaceApiKeys, DeleteRemovesTheIdAndSealsWhatIsLeft)
    {
        write_file(settings(), R"({"apiKeys":{"gone":"a","stay":"clear-stay"},"api_keys_v1":"legacy text"})");
        EXPECT_EQ(remove("gone"), "ok null");
        auto document = stored();
        EXPECT_FALSE(document["apiKeys"].contains("gone"));
        EXPECT_TRUE(core::SecretBox::is_protected(document["apiKeys"]["stay"].get<std::string>()));
        EXPECT_EQ(document["api_keys_v1"], "legacy text") << "a member of another type is left as it was";
        EXPECT_EQ(get("stay"), "ok \"clear-stay\"");

        // Delete on a workspace without a file creates the folder and "{}".
        fs::remove_all(workspace());
        // Deleting an id that does not exist succeeds.
        EXPECT_EQ(remove("none"), "ok null");
        EXPECT_EQ(read_file(settings()), "{}");
    }

    TEST_F(WorkspaceApiKeys, SaveReplacesMembersOfAnotherTypeAndRefusesNonObjects)
    {
        write_file(settings(), R"({"apiKeys":"text"})");
        // Save needs both members to be objects, so it replaces the text and adds the missing one.
        // Delete leaves such a text alone.
        EXPECT_EQ(save("x", "k"), "ok null");
        EXPECT_TRUE(stored()["apiKeys"].is_object());
        EXPECT_TRUE(stored()["api_keys_v1"].is_object());

        // An array root has no place for a member, so both writers refuse it and leave the file
        // untouched, although get reads the same content as having no keys.
        write_file(settings(), "[1,2]");
        EXPECT_EQ(save("x", "k"), "error \"invalid settings.json\"");
        EXPECT_EQ(remove("x"), "error \"invalid settings.json\"");
        EXPECT_EQ(read_file(settings()), "[1,2]");
        // The byte 0xFF never occurs in UTF-8, so the text check fails before the JSON is looked
        // at.
        write_file(settings(), "\xFF");
        EXPECT_EQ(save("x", "k"), "error \"stream did not contain valid UTF-8\"");
    }

} // namespace
} // namespace zorva::system
