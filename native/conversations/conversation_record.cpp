/*
 * Builds a listing row from a full conversation by copying the fields both types share; the
 * messages, the custom provider and model, chats_to_remember and context_note stay behind in the
 * record.
 */
#include "conversations/conversation_record.h"

namespace zorva::conversations {

ConversationSummary summary_of(const ConversationData& record)
{
    ConversationSummary row;
    row.id = record.id;
    row.title = record.title;
    row.created_at = record.created_at;
    row.updated_at = record.updated_at;
    row.llm_provider = record.llm_provider;
    row.starred = record.starred;
    row.pinned = record.pinned;
    row.folder = record.folder;
    row.custom_avatar_path = record.custom_avatar_path;
    row.skill_id = record.skill_id;
    row.skill_name = record.skill_name;
    row.memory_scanned = record.memory_scanned;
    return row;
}

} // namespace zorva::conversations
