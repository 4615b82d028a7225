/*
 * Runs the conversation commands through call, whose answer is text starting with "ok " or "error
 * ", and checks both that answer and the files left in the product's ai-chats folder. A
 * conversation lives in a file named after the id given in the request. Several tests write files,
 * links or directories there themselves, to reach states that a save does not produce. Others
 * check that a refused request leaves no folder behind.
 */
#include <gtest/gtest.h>

#include "products/support/storage_fixture.h"

namespace zorva::conversations {
namespace {

namespace fs = std::filesystem;

class ConversationCommands : public testing::StorageFixture {
protected:
    // The segment p is the product id that save and load send, so these helpers and the direct
    // file checks meet in one folder.
    fs::path chats() const { return products() / "p" / "ai-chats"; }
    // Splices rest in just before the closing brace, so it must be empty or begin with a comma. It
    // may repeat a key of the fixed part: the later messages then replaces the empty list. The id
    // goes through json_quote because some tests pass backslashes or a NUL in it.
    std::string save(std::string_view id, std::string_view rest = "")
    {
        return call("product_save_conversation",
            fmt::format(R"({{"productId":"p","conversationId":{},"title":"T","messages":[]{}}})",
                core::json_quote(id), rest));
    }
    std::string load(std::string_view id)
    {
        return call("product_load_conversation",
            fmt::format(R"({{"productId":"p","conversationId":{}}})", core::json_quote(id)));
    }
};

TEST_F(ConversationCommands, SaveWritesTheFileFormAndLoadAnswersIt)
{
    // One message is sent as an object and one as an array of its leading fields; both forms are
    // accepted. The request uses names such as chatsToRemember, while the file and the loaded
    // answer use chats_to_remember.
    EXPECT_EQ(save("c1",
                  R"(,"messages":[{"id":"m","role":"user","content":"hi"},["m2","assistant","ok"]],)"
                  R"("starred":true,"folder":"","chatsToRemember":[],"skillName":"s")"),
        "ok null");
    auto text = read(chats() / "c1.json");
    EXPECT_TRUE(text.starts_with(
        "{\n  \"id\": \"c1\",\n  \"title\": \"T\",\n  \"messages\": [\n    {\n      \"id\": \"m\",\n"))
        << text;
    EXPECT_NE(
        text.find("  \"starred\": true,\n  \"pinned\": false,\n  \"folder\": \"\",\n"), std::string::npos);
    EXPECT_NE(text.find("  \"chats_to_remember\": [],\n  \"context_note\": null\n}"), std::string::npos);
    auto loaded = answer_of("product_load_conversation", R"({"productId":"p","conversationId":"c1"})");
    // A save stamps both times with the same value.
    EXPECT_EQ(loaded["created_at"], loaded["updated_at"]);
    EXPECT_EQ(loaded["messages"][1]["content"], "ok");
    // The array form stopped after content, so the fields behind it are null in the answer.
    EXPECT_TRUE(loaded["messages"][1]["notes"].is_null());
    EXPECT_EQ(loaded["skill_name"], "s");
    EXPECT_TRUE(loaded["llm_provider"].is_null());
    // Compares the raw text because the order of the keys cannot be seen in the lookups above.
    EXPECT_TRUE(load("c1").starts_with(
        R"(ok {"id":"c1","title":"T","messages":[{"id":"m","role":"user","content":"hi","notes":null,)"));

    // A second save keeps nothing of the first.
    write(chats() / "c1.json",
        R"({"id":"c1","title":"old","messages":[],"updated_at":"u","productId":"p","created_at":"then"})");
    // The file now holds an unknown key and an older created_at. The save builds its record from
    // the request alone, so neither the key nor the old time survives.
    EXPECT_EQ(save("c1"), "ok null");
    text = read(chats() / "c1.json");
    EXPECT_EQ(text.find("productId"), std::string::npos);
    EXPECT_EQ(text.find("then"), std::string::npos);
    // This request left chatsToRemember out, which is written as null; the empty list sent by the
    // first save was written as [].
    EXPECT_NE(text.find("\"chats_to_remember\": null"), std::string::npos);
    EXPECT_NE(text.find("\"memory_scanned\": false"), std::string::npos);
}

TEST_F(ConversationCommands, RefuseBadArgumentsAndSaveNothing)
{
    struct Case {
        std::string_view rest;
        std::string_view key;
        std::string_view detail;
    };
    // The error names the argument that failed, followed by the reader's own message. One bad
    // message refuses the whole list, as in the first case, where the second message lacks its
    // content. The array of nine values is one longer than the eight fields of a message.
    const Case cases[] = {
        { R"(,"messages":[{"id":"a","role":"r","content":"c"},{"id":"b","role":"r"}])", "messages",
            "missing field `content`" },
        { R"(,"messages":[5])", "messages", "invalid type: integer `5`, expected struct Message" },
        { R"(,"messages":[["a","b","c",null,null,null,null,null,null]])", "messages",
            "invalid length 9, expected fewer elements in array" },
        { R"(,"messages":null)", "messages", "invalid type: null, expected a sequence" },
        { R"(,"starred":"true")", "starred", "invalid type: string \"true\", expected a boolean" },
        { R"(,"chatsToRemember":["a",1])", "chatsToRemember",
            "invalid type: integer `1`, expected a string" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        // The message is quoted as JSON a second time here, so the quotes around "true" in the
        // starred case are compared in escaped form.
        EXPECT_EQ(save("c", c.rest),
            fmt::format("error {}",
                core::json_quote(fmt::format(
                    "invalid args `{}` for command `product_save_conversation`: {}", c.key, c.detail))));
    }
    // Arguments are read before storage is touched, so not even the products folder exists after
    // these refusals.
    EXPECT_FALSE(fs::exists(products()));
}

TEST_F(ConversationCommands, RefuseIdsThatLeaveTheFolder)
{
    fs::create_directories(outside());
    // The target is a valid conversation, so a load that did reach it would answer ok and fail the
    // checks below.
    write(outside() / "x.json", R"({"id":"x","title":"t","messages":[],"updated_at":"u"})");
    // The ids cover both kinds of path separator, a drive prefix and a climb to the very file
    // written above.
    for (std::string_view id : { "a/b", "..\\x", "C:x", "../../../../outside/x" }) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(save(id).starts_with("error \"Invalid conversation id: ")) << save(id);
        EXPECT_TRUE(load(id).starts_with("error \"Invalid conversation id: "));
        EXPECT_TRUE(call("product_delete_conversation",
            fmt::format(R"({{"productId":"p","conversationId":{}}})", core::json_quote(id)))
                        .starts_with("error \"Invalid conversation id: "));
    }
    // The id is checked before the folder is opened, since opening it would have created it.
    EXPECT_FALSE(fs::exists(products()));
    // The length is given because a string_view built from the literal alone would end at the NUL
    // and turn the id into a plain "a".
    EXPECT_TRUE(save(std::string_view("a\0b", 3)).starts_with("error \"Invalid conversation id: "));

    // A link in the folder that leads out is neither read, written, removed nor listed.
    fs::create_directories(chats());
    // The name link is a well-formed id, so the id check lets it pass and the check on the
    // resolved path has to stop it, as the different error text shows.
    fs::create_symlink(outside() / "x.json", chats() / "link.json");
    EXPECT_TRUE(load("link").starts_with("error \"Path escapes the product folder: ")) << load("link");
    EXPECT_TRUE(save("link").starts_with("error \"Path escapes the product folder: "));
    // Listing skips the link instead of failing on it.
    EXPECT_EQ(call("product_list_conversations", R"({"productId":"p"})"), "ok []");
    EXPECT_EQ(read(outside() / "x.json"), R"({"id":"x","title":"t","messages":[],"updated_at":"u"})");
}

TEST_F(ConversationCommands, ListEveryConversationFileOrFail)
{
    // Listing a product without conversations succeeds and creates the folder on the way.
    EXPECT_EQ(call("product_list_conversations", R"({"productId":"p"})"), "ok []");
    EXPECT_TRUE(fs::is_directory(chats()));
    ASSERT_EQ(save("a", R"(,"pinned":true,"llmProvider":"x","customLlmModel":"m")"), "ok null");
    // A row takes its id from the file's content, not from its name, so this copy gives a second
    // row with the id a.
    write(chats() / "renamed.json", R"({"id":"a","title":"Copy","messages":[],"updated_at":"u"})");
    // The entries from here to dir.json must be skipped: another extension, upper case, no name
    // before the extension, and a directory. The three files hold no valid JSON, so reading one of
    // them would fail the whole list.
    write(chats() / "notes.txt", "x");
    write(chats() / "B.JSON", "x");
    write(chats() / ".json", "x");
    fs::create_directories(chats() / "dir.json");
    auto rows = answer_of("product_list_conversations", R"({"productId":"p"})");
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_EQ(row["id"], "a");
        EXPECT_TRUE(row["first_response_preview"].is_null());
        // Rows are a shortened form of the record: the messages and the saved custom model are
        // left out.
        EXPECT_FALSE(row.contains("messages"));
        EXPECT_FALSE(row.contains("custom_llm_model"));
    }
    auto answer = call("product_list_conversations", R"({"productId":"p"})");
    // The creation time changes from run to run, so the row is matched in two pieces around it.
    EXPECT_NE(answer.find(R"({"id":"a","title":"T","created_at":")"), std::string::npos) << answer;
    EXPECT_NE(
        answer.find(
            R"(","llm_provider":"x","first_response_preview":null,"starred":false,"pinned":true,"folder":null,)"
            R"("custom_avatar_path":null,"skill_id":null,"skill_name":null,"memory_scanned":false})"),
        std::string::npos)
        << answer;

    // One unreadable file fails the whole listing instead of being skipped. The text is 10
    // characters long, and the missing field is noticed at its closing brace, hence column 10.
    write(chats() / "broken.json", R"({"id":"b"})");
    EXPECT_EQ(call("product_list_conversations", R"({"productId":"p"})"),
        R"(error "missing field `title` at line 1 column 10")");
    fs::remove(chats() / "broken.json");
    EXPECT_EQ(answer_of("product_list_conversations", R"({"productId":"p"})").size(), 2u);
}

TEST_F(ConversationCommands, LoadAndDeleteByTheGivenId)
{
    // Loading an unknown id reports the system's error, but the folder has been created by then.
    EXPECT_EQ(load("never"), R"x(error "No such file or directory (os error 2)")x");
    EXPECT_TRUE(fs::is_directory(chats()));
    // The empty id is accepted and stored as .json, a name that the listing skips but load and
    // delete can reach.
    EXPECT_EQ(save(""), "ok null");
    EXPECT_TRUE(fs::exists(chats() / ".json"));
    EXPECT_TRUE(load("").starts_with("ok "));
    // The extension is appended even when the id already ends in it.
    EXPECT_EQ(save("x.json"), "ok null");
    EXPECT_TRUE(fs::exists(chats() / "x.json.json"));
    // The record itself takes 53 characters and a space follows, so the stray x stands in column
    // 55. Text after a complete record refuses the load.
    write(chats() / "trail.json", R"({"id":"t","title":"t","messages":[],"updated_at":"u"} x)");
    EXPECT_EQ(load("trail"), R"(error "trailing characters at line 1 column 55")");

    // The second round finds no file and still answers ok, so deleting can be repeated without an
    // error.
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(call("product_delete_conversation", R"({"productId":"p","conversationId":""})"), "ok null");
    EXPECT_FALSE(fs::exists(chats() / ".json"));
    // A directory with a fitting name is refused by delete, not removed.
    fs::create_directories(chats() / "folder.json");
    EXPECT_EQ(call("product_delete_conversation", R"({"productId":"p","conversationId":"folder"})"),
        R"x(error "Is a directory (os error 21)")x");
}

// Opening a product's conversations removes what a save killed before its rename left there.
TEST_F(ConversationCommands, OpeningTheFolderRemovesStaleTemporaries)
{
    // Delete comes last because it removes c1, which load needs in order to answer ok.
    const std::pair<std::string_view, std::string_view> calls[] = {
        { "product_list_conversations", R"({"productId":"p"})" },
        { "product_load_conversation", R"({"productId":"p","conversationId":"c1"})" },
        { "product_save_conversation", R"({"productId":"p","conversationId":"c1","title":"T","messages":[]})" },
        { "product_delete_conversation", R"({"productId":"p","conversationId":"c1"})" },
    };
    ASSERT_EQ(save("c1"), "ok null");
    for (const auto& [command, arguments] : calls) {
        SCOPED_TRACE(command);
        // The temporaries are placed anew in each round, since the command of the round before has
        // removed the stale ones.
        place_temporaries(chats());
        EXPECT_TRUE(call(command, arguments).starts_with("ok "));
        expect_stale_temporaries_removed(chats());
    }
}

// These commands check their arguments but store nothing: valid requests get a fixed answer, and a
// missing key or a wrong type is still refused.
TEST_F(ConversationCommands, FolderCommandsAnswerFixedResultsAndTouchNothing)
{
    struct Case {
        std::string_view command;
        std::string_view arguments;
        std::string_view expected;
    };
    // An optional argument may be left out or null, as targetParent shows. A null folderName is
    // accepted when a conversation is moved, while the folder delete insists on the key.
    const Case cases[] = {
        { "product_list_conversation_folders", R"({"productId":"p"})", "ok []" },
        { "product_create_conversation_folder", R"({"productId":"p","folderName":"f"})", "ok null" },
        { "product_create_conversation_folder", R"({})",
            "error \"invalid args `productId` for command `product_create_conversation_folder`: command "
            "product_create_conversation_folder missing required key productId\"" },
        { "product_conversation_folder_create_subfolder",
            R"({"productId":"","parentFolder":"","subfolderName":""})", "ok null" },
        { "product_conversation_folder_rename", R"({"productId":"p","oldName":"a","newName":"b"})",
            "ok null" },
        { "product_conversation_folder_move", R"({"productId":"p","folderName":"a"})", "ok null" },
        { "product_conversation_folder_move", R"({"productId":"p","folderName":"a","targetParent":"t"})",
            "ok null" },
        { "product_conversation_folder_delete", R"({"productId":"p","folderName":"a"})", "ok null" },
        { "product_move_conversation_to_folder",
            R"({"productId":"p","conversationId":"c","folderName":null})", "ok null" },
        { "product_move_conversation_to_folder", R"({"productId":"p","conversationId":"c","folderName":5})",
            "error \"invalid args `folderName` for command `product_move_conversation_to_folder`: invalid "
            "type: "
            "integer `5`, expected a string\"" },
        { "product_saved_folder_create_subfolder",
            R"({"productId":"p","parentFolder":"a","subfolderName":"b"})", "ok null" },
        { "product_saved_folder_rename", R"({"productId":"p","oldName":"a","newName":"b"})", "ok null" },
        { "product_saved_folder_move", R"({"productId":"p","folderName":"a","targetParent":null})",
            "ok null" },
        { "product_saved_folder_delete", R"({"productId":"p","folderName":"a"})", "ok null" },
        { "product_saved_folder_delete", R"({"productId":"p"})",
            "error \"invalid args `folderName` for command `product_saved_folder_delete`: command "
            "product_saved_folder_delete missing required key folderName\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(call(c.command, c.arguments), c.expected);
    }
    // Not even the storage root has been created, by valid or refused requests.
    EXPECT_FALSE(fs::exists(root()));
}

} // namespace
} // namespace zorva::conversations
