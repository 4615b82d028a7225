/*
 * Pins down how conversation records are read from and written to JSON, including the exact error
 * texts. File text goes through read_json_text, which reports a line and column; command arguments
 * are parsed first and then go through read_json_value, which has no position to report. Records
 * are written back with write_json_text, so the tests can compare complete output, key order and
 * the difference between null and empty values.
 */
#include <gtest/gtest.h>

#include "conversations/conversation_record.h"
#include "core/json.h"
#include "support/result_checks.h"

namespace zorva::conversations {
namespace {

// Returns "ok" for a text that reads without error, so a case that should have been refused shows
// up as a plain mismatch.
std::string read_error(std::string_view text)
{
    auto record = core::read_json_text<ConversationData>(text);
    return record.ok() ? "ok" : record.error().text;
}

// The message is placed last, after 51 characters of fixed text, so its first character stands in
// column 52. The columns expected for messages in a file are counted from there.
std::string message_file(std::string_view message)
{
    return fmt::format(R"({{"id":"c","title":"t","updated_at":"u","messages":[{}]}})", message);
}

TEST(ConversationFile, RefuseTextsThatHoldNoRecord)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // A missing field is reported at the closing brace, a repeated one right after its second key.
    // In the array form the length is the position of the first required value that is absent:
    // after three values, llm_provider and created_at may be missing, so the error names 5, where
    // updated_at belongs. An 18th value counts as trailing characters. A null is refused for
    // starred, although the key may be left out, and keys are case-sensitive.
    const Case cases[] = {
        { "", "EOF while parsing a value at line 1 column 0" },
        { " \n", "EOF while parsing a value at line 2 column 0" },
        { "{}", "missing field `id` at line 1 column 2" },
        { R"({"id":"c","title":"t","messages":[],"created_at":"x"})",
            "missing field `updated_at` at line 1 column 53" },
        { R"({"id":"c","Title":"t","messages":[],"updated_at":"u"})",
            "missing field `title` at line 1 column 53" },
        { R"({"id":"c","title":"a","title":"a"})", "duplicate field `title` at line 1 column 29" },
        { R"({"id":"c","folder":null,"folder":"f"})", "duplicate field `folder` at line 1 column 32" },
        { R"({"starred":null})", "invalid type: null, expected a boolean at line 1 column 15" },
        { R"({"id":null})", "invalid type: null, expected a string at line 1 column 10" },
        { R"({"messages":null})", "invalid type: null, expected a sequence at line 1 column 16" },
        { R"({"llm_provider":5})", "invalid type: integer `5`, expected a string at line 1 column 17" },
        { R"({"chats_to_remember":["a",null]})",
            "invalid type: null, expected a string at line 1 column 30" },
        { R"(["c","t"])",
            "invalid length 2, expected struct ConversationData with 17 elements at line 1 column 9" },
        { R"(["c","t",[]])",
            "invalid length 5, expected struct ConversationData with 17 elements at line 1 column 12" },
        { "[]", "invalid length 0, expected struct ConversationData with 17 elements at line 1 column 2" },
        { R"(["c","t",[],null,null,"u",false,false,null,null,null,null,null,null,false,null,null,1])",
            "trailing characters at line 1 column 85" },
        { R"(["c","t",[],null,null,"u",])", "trailing comma at line 1 column 27" },
        { "5", "invalid type: integer `5`, expected struct ConversationData at line 1 column 1" },
        { "null", "invalid type: null, expected struct ConversationData at line 1 column 4" },
        { "\xEF\xBB\xBF{}", "expected value at line 1 column 1" },
        { R"({"id":"c","title":"t","messages":[],"updated_at":"u"} {})",
            "trailing characters at line 1 column 55" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_error(c.text), c.expected);
    }
}

TEST(ConversationFile, ReadOptionalsAsNoneAndWriteEveryKey)
{
    // Keys may come in any order, and unknown ones are skipped whatever they hold, even when
    // repeated; the check for duplicates covers known fields. The time is kept as free text, and
    // line breaks after the record are accepted.
    auto record = core::read_json_text<ConversationData>(
        R"({"updated_at":"yesterday","productId":"p","product_id":"p","messages":[],"title":"t","id":"c",)"
        R"("unknown":{"deep":[[{}]]},"unknown":1,"t\u0069tle_not":0,"chats_to_remember":[]})"
        "\n\n");
    ASSERT_OK(record);
    // Fields that were not given appear as null or false, while the empty chats_to_remember stays
    // an empty list.
    EXPECT_EQ(core::write_json_text(record.value()),
        R"({"id":"c","title":"t","messages":[],"llm_provider":null,"created_at":null,"updated_at":"yesterday",)"
        R"("starred":false,"pinned":false,"folder":null,"custom_avatar_path":null,"custom_llm_provider":null,)"
        R"("custom_llm_model":null,"skill_id":null,"skill_name":null,"memory_scanned":false,"chats_to_remember":[],)"
        R"("context_note":null})");
    auto pretty = core::write_json_text(record.value(), core::JsonStyle::Pretty);
    // The 17 keys and the two braces take a line each, which works because both empty lists are
    // written as [] on the line of their key.
    EXPECT_EQ(std::count(pretty.begin(), pretty.end(), '\n'), 18); // 19 lines
    EXPECT_FALSE(pretty.ends_with("\n"));

    // Escapes in a key are decoded before it is matched, so this one fills the required title.
    auto escaped = core::read_json_text<ConversationData>(
        R"({"id":"c","t\u0069tle":"t","messages":[],"updated_at":"u"})");
    EXPECT_OK(escaped);
    // Six values reach as far as updated_at, the last required field; the fields after it take
    // their defaults.
    auto array = core::read_json_text<ConversationData>(R"(["c","t",[],null,null,"u"])");
    ASSERT_OK(array);
    EXPECT_EQ(array.value().updated_at, "u");
    EXPECT_FALSE(array.value().chats_to_remember.has_value());
}

TEST(ConversationFile, WriteMessagesOneLevelDeeperAndReadThemBack)
{
    ConversationData record;
    record.id = "c";
    // The quote and the control character have to be escaped on writing and restored on reading.
    record.title = "quote \" and \x01";
    record.updated_at = "u";
    // The first message leaves most optional fields unset, while the second fills them, some with
    // empty values, so null and empty both pass through the round trip.
    record.messages.push_back({ "m1", "user", "hi", std::nullopt, std::vector<std::string> { "a.png" },
        std::nullopt, std::nullopt, std::nullopt });
    record.messages.push_back({ "m2", "", "", "", std::vector<std::string> {}, "/p", "f", "k" });
    auto pretty = core::write_json_text(record, core::JsonStyle::Pretty);
    EXPECT_NE(pretty.find("  \"title\": \"quote \\\" and \\u0001\",\n"), std::string::npos) << pretty;
    // Each level adds two spaces: a message key stands at six, an entry of its images at eight.
    EXPECT_NE(pretty.find("  \"messages\": [\n    {\n      \"id\": \"m1\",\n      \"role\": \"user\",\n"
                          "      \"content\": \"hi\",\n      \"notes\": null,\n      \"images\": [\n"
                          "        \"a.png\"\n      ],\n"),
        std::string::npos)
        << pretty;
    EXPECT_NE(pretty.find("      \"llm_error_kind\": null\n    },\n    {\n"), std::string::npos) << pretty;
    EXPECT_NE(pretty.find("      \"images\": [],\n"), std::string::npos) << pretty;
    EXPECT_NE(pretty.find("      \"llm_error_kind\": \"k\"\n    }\n  ],\n"), std::string::npos) << pretty;

    auto back = core::read_json_text<ConversationData>(pretty);
    ASSERT_OK(back);
    // Writing the record that was read back must give the same bytes, so a field lost or changed
    // on either way would show.
    EXPECT_EQ(core::write_json_text(back.value(), core::JsonStyle::Pretty), pretty);
}

// The two reading paths of a message: the file text (members in text order, with positions) and
// the parsed argument (members in byte order of their keys, no position).
TEST(MessageRecord, ReportTheSameFaultsOnBothPathsInTheirOwnWay)
{
    struct Case {
        std::string_view message;
        std::string_view in_file;
        std::string_view in_argument;
    };
    // With role 1 and id 2 the file reader stops at role, which comes first in the text, while the
    // argument reader meets id first and reports the 2. Nine values also differ: the file reader
    // stops at the ninth, in column 51 + 39 = 90, while the argument reader knows the full length
    // and names it.
    const Case cases[] = {
        { "{}", "missing field `id` at line 1 column 53", "missing field `id`" },
        { R"({"id":"a","content":"c"})", "missing field `role` at line 1 column 75", "missing field `role`" },
        { R"({"content":5})", "invalid type: integer `5`, expected a string at line 1 column 63",
            "invalid type: integer `5`, expected a string" },
        { R"({"id":null})", "invalid type: null, expected a string at line 1 column 61",
            "invalid type: null, expected a string" },
        { R"({"images":"x"})", "invalid type: string \"x\", expected a sequence at line 1 column 64",
            "invalid type: string \"x\", expected a sequence" },
        { R"({"images":["x",1]})", "invalid type: integer `1`, expected a string at line 1 column 67",
            "invalid type: integer `1`, expected a string" },
        { R"({"role":1,"id":2})", "invalid type: integer `1`, expected a string at line 1 column 60",
            "invalid type: integer `2`, expected a string" },
        { R"({"ID":"a","role":"r","content":"c"})", "missing field `id` at line 1 column 86",
            "missing field `id`" },
        { R"(["a","b"])", "invalid length 2, expected struct Message with 8 elements at line 1 column 60",
            "invalid length 2, expected struct Message with 8 elements" },
        { "[]", "invalid length 0, expected struct Message with 8 elements at line 1 column 53",
            "invalid length 0, expected struct Message with 8 elements" },
        { "[5]", "invalid type: integer `5`, expected a string at line 1 column 53",
            "invalid type: integer `5`, expected a string" },
        { R"(["a","b","c",null,null,null,null,null,null])", "trailing characters at line 1 column 90",
            "invalid length 9, expected fewer elements in array" },
        { "5", "invalid type: integer `5`, expected struct Message at line 1 column 52",
            "invalid type: integer `5`, expected struct Message" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(read_error(message_file(c.message)), c.in_file);
        // The brackets turn the message into a list of one, the shape in which the messages
        // argument arrives.
        auto argument = core::parse_json(fmt::format("[{}]", c.message));
        ASSERT_OK(argument);
        auto messages = core::read_json_value<std::vector<Message>>(argument.value());
        ASSERT_FALSE(messages.ok());
        EXPECT_EQ(messages.error().text, c.in_argument);
    }
    // Only a file can name a key twice; the repeat is refused before its value is looked at.
    EXPECT_EQ(read_error(message_file(R"({"notes":null,"notes":"n"})")),
        "duplicate field `notes` at line 1 column 72");
    // The second id has the wrong type, yet the duplicate is what gets reported. The repeated key
    // ends at character 14 of the message, so the column is 51 + 14 = 65.
    EXPECT_EQ(read_error(message_file(R"({"id":"a","id":5})")), "duplicate field `id` at line 1 column 65");
}

TEST(MessageRecord, ReadTheArrayFormAndKeepNoneApartFromEmpty)
{
    // Values after content may be missing or null; both forms must give the same message.
    for (std::string_view form : { R"(["a","b","c"])", R"(["a","b","c",null,null])" }) {
        SCOPED_TRACE(form);
        auto file = core::read_json_text<ConversationData>(message_file(form));
        ASSERT_OK(file);
        EXPECT_EQ(core::write_json_text(file.value().messages),
            R"([{"id":"a","role":"b","content":"c","notes":null,"images":null,"saved_file_path":null,)"
            R"("saved_filename":null,"llm_error_kind":null}])");
        auto argument = core::read_json_value<std::vector<Message>>(
            core::parse_json(fmt::format("[{}]", form)).value());
        ASSERT_OK(argument);
        // Both reading paths must produce the same messages, so a change to one has to be matched
        // in the other.
        EXPECT_EQ(core::write_json_text(argument.value()), core::write_json_text(file.value().messages));
    }
    // Empty strings and an empty list are values of their own and must not turn into null. The
    // unknown key zz is accepted but does not come back in the output.
    auto kept = core::read_json_text<ConversationData>(
        message_file(R"({"id":"a","role":"","content":"","notes":"","images":[],"zz":{"a":[{"b":null}]}})"));
    ASSERT_OK(kept);
    EXPECT_EQ(core::write_json_text(kept.value().messages),
        R"([{"id":"a","role":"","content":"","notes":"","images":[],"saved_file_path":null,"saved_filename":null,"llm_error_kind":null}])");
}

} // namespace
} // namespace zorva::conversations
