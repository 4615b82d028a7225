/*
 * Describes a conversation at two sizes: ConversationData is the whole record with its Message
 * list, as saved to and loaded from a file, and ConversationSummary is the shorter row that
 * summary_of derives from it for a listing. Each type names itself in json_name and lists its keys
 * in fields(), which pairs a JSON key with a member. The types hold plain values and check nothing
 * themselves; ids are checked and times stamped by the store.
 */
#pragma once

// The stored AI conversation of a product and its messages. The file form is the pretty store form,
// the answer form the compact one; both carry every key in the order below, null for none.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace zorva::conversations {

// Arrives in the messages argument of the save command and is stored as it came inside the record,
// so its keys serve the command's input and the file alike.
struct Message {
    std::string id;
    std::string role;
    std::string content;
    std::optional<std::string> notes;
    // nullopt and an empty list are different values: the first is written as null, the second as
    // an empty array.
    std::optional<std::vector<std::string>> images;
    std::optional<std::string> saved_file_path;
    std::optional<std::string> saved_filename;
    std::optional<std::string> llm_error_kind;

    static constexpr std::string_view json_name = "Message";
    // A new member needs an entry here as well, since the JSON code knows members only through
    // this tuple; moving an entry moves its key in the written text.
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("id", &Message::id),
            core::field("role", &Message::role),
            core::field("content", &Message::content),
            core::field("notes", &Message::notes),
            core::field("images", &Message::images),
            core::field("saved_file_path", &Message::saved_file_path),
            core::field("saved_filename", &Message::saved_filename),
            core::field("llm_error_kind", &Message::llm_error_kind),
        };
    }
};

// The id doubles as the file name: saving a record under another id writes another file and leaves
// the earlier one in place.
struct ConversationData {
    std::string id;
    std::string title;
    std::vector<Message> messages;
    std::optional<std::string> llm_provider;
    // Optional although each save fills it, because a record read from a file may hold null here;
    // updated_at has no such freedom.
    std::optional<std::string> created_at;
    std::string updated_at;
    bool starred = false;
    bool pinned = false;
    std::optional<std::string> folder;
    std::optional<std::string> custom_avatar_path;
    std::optional<std::string> custom_llm_provider;
    std::optional<std::string> custom_llm_model;
    std::optional<std::string> skill_id;
    std::optional<std::string> skill_name;
    bool memory_scanned = false;
    std::optional<std::vector<std::string>> chats_to_remember;
    std::optional<std::string> context_note;

    static constexpr std::string_view json_name = "ConversationData";
    // The three flags are marked core::Absent::Default because a plain bool has no null to stand
    // for a missing key; their default is the false given at the member.
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("id", &ConversationData::id),
            core::field("title", &ConversationData::title),
            core::field("messages", &ConversationData::messages),
            core::field("llm_provider", &ConversationData::llm_provider),
            core::field("created_at", &ConversationData::created_at),
            core::field("updated_at", &ConversationData::updated_at),
            core::field("starred", &ConversationData::starred, core::Absent::Default),
            core::field("pinned", &ConversationData::pinned, core::Absent::Default),
            core::field("folder", &ConversationData::folder),
            core::field("custom_avatar_path", &ConversationData::custom_avatar_path),
            core::field("custom_llm_provider", &ConversationData::custom_llm_provider),
            core::field("custom_llm_model", &ConversationData::custom_llm_model),
            core::field("skill_id", &ConversationData::skill_id),
            core::field("skill_name", &ConversationData::skill_name),
            core::field("memory_scanned", &ConversationData::memory_scanned, core::Absent::Default),
            core::field("chats_to_remember", &ConversationData::chats_to_remember),
            core::field("context_note", &ConversationData::context_note),
        };
    }
};

// One row of the conversation listing.
struct ConversationSummary {
    std::string id;
    std::string title;
    std::optional<std::string> created_at;
    std::string updated_at;
    std::optional<std::string> llm_provider;
    // Has no counterpart in ConversationData and is not set by summary_of, so the rows of a
    // listing carry null here.
    std::optional<std::string> first_response_preview;
    bool starred = false;
    bool pinned = false;
    std::optional<std::string> folder;
    std::optional<std::string> custom_avatar_path;
    std::optional<std::string> skill_id;
    std::optional<std::string> skill_name;
    bool memory_scanned = false;

    static constexpr std::string_view json_name = "ConversationSummary";
    // The flags need no core::Absent::Default here: a row is filled from a record whose flags
    // already have values.
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("id", &ConversationSummary::id),
            core::field("title", &ConversationSummary::title),
            core::field("created_at", &ConversationSummary::created_at),
            core::field("updated_at", &ConversationSummary::updated_at),
            core::field("llm_provider", &ConversationSummary::llm_provider),
            core::field("first_response_preview", &ConversationSummary::first_response_preview),
            core::field("starred", &ConversationSummary::starred),
            core::field("pinned", &ConversationSummary::pinned),
            core::field("folder", &ConversationSummary::folder),
            core::field("custom_avatar_path", &ConversationSummary::custom_avatar_path),
            core::field("skill_id", &ConversationSummary::skill_id),
            core::field("skill_name", &ConversationSummary::skill_name),
            core::field("memory_scanned", &ConversationSummary::memory_scanned),
        };
    }
};

// A field added to the row must be copied in this function too; otherwise the row shows the
// member's initial value, not the record's.
ConversationSummary summary_of(const ConversationData& record);

} // namespace zorva::conversations
