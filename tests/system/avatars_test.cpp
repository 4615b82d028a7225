/*
 * Saves and looks up avatar pictures by command name in a private folder, checking both the answer
 * line and the bytes left on disk. The first test covers the two string helpers whose results
 * appear in the stored file names. The fixture tests then build up state call by call, so their
 * order matters: a later lookup finds what an earlier save wrote. The last test calls the command
 * functions directly, with application paths that are all empty.
 */
#include "system/avatars.h"
#include "system_fixture.h"

namespace zorva::system {
namespace {

    using testing::SystemFixture;
    namespace fs = std::filesystem;

    TEST(AvatarNames, ProviderKeysAndSafeConversationIds)
    {
        struct KeyCase {
            std::string_view provider;
            std::string_view key;
        };
        // Lower-casing also covers letters outside ASCII, and the alias applies in any letter
        // case: "GOOGLE" and "Google" both end as "gemini". A name without an alias keeps its
        // lower-cased form.
        const KeyCase keys[] = {
            { "Google", "gemini" },
            { "GOOGLE", "gemini" },
            { "gemini", "gemini" },
            { "OpenAI", "openai" },
            { " google", " google" }, // neither trimmed nor mapped
            { "", "" },
            { "ÄRGER", "ärger" },
        };
        for (const auto& c : keys) {
            SCOPED_TRACE(c.provider);
            EXPECT_EQ(avatar_provider_key(c.provider), c.key);
        }
        struct IdCase {
            std::string_view id;
            std::string_view safe;
        };
        // Several characters map to the same underscore, so the result is not unique: "a.b" and
        // "a\b" both become "a_b". Spaces stay, and an empty id stays empty.
        const IdCase ids[] = {
            { "chat:1/2.3", "chat_1_2_3" },
            { "a.b", "a_b" },
            { "a\\b", "a_b" },
            { "", "" },
            { " x ", " x " },
        };
        for (const auto& c : ids) {
            SCOPED_TRACE(c.id);
            EXPECT_EQ(replace_path_chars(c.id), c.safe);
        }
    }

    class Avatars : public SystemFixture {
    protected:
        fs::path app_data() const { return m_folder / "roaming" / "com.veltrane.desktop"; }
        fs::path storage() const { return m_folder / "roaming" / "ZORVA"; }
        // The expected answer goes through the same JSON quoting as a command's string answer, so
        // characters that need escaping in the path still compare equal.
        std::string ok_path(const fs::path& path) const { return "ok " + core::json_quote(path.string()); }
    };

    TEST_F(Avatars, ModelPicturesShareOneFilePerProviderKey)
    {
        write_file(m_folder / "first.png", "first");
        write_file(m_folder / "second.txt", "not a picture");
        // The file name is built from the provider key and a fixed .png ending. Nothing of the
        // source's name survives, so second.txt ends up here as well.
        auto stored = app_data() / "model-avatar-gemini.png";
        // No picture has been saved yet, and that is a successful null rather than an error.
        EXPECT_EQ(call("avatar_get_model_path", core::JsonValue { { "provider", "Gemini" } }), "ok null");
        EXPECT_EQ(call("avatar_save_model", core::JsonValue { { "provider", "Google" }, { "sourcePath", (m_folder / "first.png").string() } }),
            ok_path(stored));
        EXPECT_EQ(read_file(stored), "first");
        // Another spelling gives the same key, so this save replaces the first picture. The bytes
        // are copied without a check that they are an image.
        EXPECT_EQ(call("avatar_save_model", core::JsonValue { { "provider", "GOOGLE" }, { "sourcePath", (m_folder / "second.txt").string() } }),
            ok_path(stored));
        EXPECT_EQ(read_file(stored), "not a picture");
        EXPECT_EQ(call("avatar_get_model_path", core::JsonValue { { "provider", "Gemini" } }), ok_path(stored));

        // An empty provider is accepted: its key is empty too, which leaves nothing between the
        // hyphen and the extension.
        EXPECT_EQ(call("avatar_save_model", core::JsonValue { { "provider", "" }, { "sourcePath", (m_folder / "first.png").string() } }),
            ok_path(app_data() / "model-avatar-.png"));
    }

    TEST_F(Avatars, ProviderKeysWithSeparatorsAreRefused)
    {
        write_file(m_folder / "first.png", "first");
        // Unlike conversation ids, provider keys do not get their separators replaced; the whole
        // call is refused. The backslash counts as a separator here even though POSIX paths allow
        // it in a name.
        for (std::string_view provider : { "../evil", "a\\b", "/" }) {
            SCOPED_TRACE(provider);
            std::string refused = fmt::format("error {}", core::json_quote(kUnsafeProviderKeyText));
            EXPECT_EQ(call("avatar_save_model",
                          core::JsonValue { { "provider", provider }, { "sourcePath", (m_folder / "first.png").string() } }),
                refused);
            EXPECT_EQ(call("avatar_get_model_path", core::JsonValue { { "provider", provider } }), refused);
        }
        // The refusal comes before the picture folder is created, so even the save calls leave no
        // trace.
        EXPECT_FALSE(fs::exists(app_data()));
        EXPECT_FALSE(fs::exists(m_folder / "roaming" / "evil.png"));
    }

    TEST_F(Avatars, ConversationPicturesUseTheSafeId)
    {
        write_file(m_folder / "pic.png", "pic");
        auto stored = app_data() / "conversation-avatar-chat_1_2_3.png";
        EXPECT_EQ(call("avatar_save_conversation",
                      core::JsonValue { { "conversationId", "chat:1/2.3" }, { "sourcePath", (m_folder / "pic.png").string() } }),
            ok_path(stored));
        // This id differs from the saved one, but both reduce to "chat_1_2_3" and therefore share
        // one picture.
        EXPECT_EQ(call("avatar_get_conversation_path", core::JsonValue { { "conversationId", "chat_1_2.3" } }), ok_path(stored));
        EXPECT_EQ(call("avatar_get_conversation_path", core::JsonValue { { "conversationId", "other" } }), "ok null");
    }

    TEST_F(Avatars, TheUserPictureComesFromTheStorageRootThenTheFallback)
    {
        EXPECT_EQ(call("avatar_get_user_path"), "ok null");
        // Only the fallback exists at this point, placed by hand because the save command writes
        // to the storage root.
        write_file(app_data() / "user-avatar.png", "old");
        EXPECT_EQ(call("avatar_get_user_path"), ok_path(app_data() / "user-avatar.png"));
        write_file(m_folder / "me.png", "me");
        EXPECT_EQ(call("avatar_save_user", core::JsonValue { { "sourcePath", (m_folder / "me.png").string() } }),
            ok_path(storage() / "user-avatar.png"));
        // Both files exist now, and the one in the storage root wins.
        EXPECT_EQ(call("avatar_get_user_path"), ok_path(storage() / "user-avatar.png"));
        EXPECT_EQ(read_file(app_data() / "user-avatar.png"), "old") << "the fallback is only read";
    }

    TEST_F(Avatars, AMissingSourceAnswersTheOsErrorAndLeavesTheFolder)
    {
        // The picture folder is made before the source is read, so it remains after the copy has
        // failed.
        EXPECT_EQ(call("avatar_save_conversation",
                      core::JsonValue { { "conversationId", "c" }, { "sourcePath", (m_folder / "missing.png").string() } }),
            "error \"No such file or directory (os error 2)\"");
        EXPECT_TRUE(fs::is_directory(app_data()));
        EXPECT_EQ(call("avatar_save_user"),
            "error \"invalid args `sourcePath` for command `avatar_save_user`: command avatar_save_user missing required "
            "key sourcePath\"");
    }

    // Empty application paths give no folder to work in. The source "/nothing" would fail too, yet
    // the answer is about the unknown path, so the folder is resolved before the source is
    // touched.
    TEST(AvatarsWithoutAppData, AnswerUnknownPath)
    {
        core::AppContext app(core::AppPaths {});
        EXPECT_EQ(avatar_get_conversation_path(app, "x").error().text, "unknown path");
        EXPECT_EQ(avatar_save_model(app, "openai", "/nothing").error().text, "unknown path");
    }

} // namespace
} // namespace zorva::system
