#pragma once

// A product's conversations, one file each in its `ai-chats` folder, named by the caller's id.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "conversations/conversation_record.h"
#include "core/app_context.h"
#include "core/result.h"

namespace zorva::conversations {

// `ai-chats` of the product, created with the product folder when missing; stale temporary files
// in it are removed (core::remove_stale_temporaries).
core::Result<std::filesystem::path> product_chats_folder(
    const core::AppContext& app, std::string_view product_id);

// Refuses an id whose file would not lie directly in the conversations folder: one holding "/", "\"
// or a NUL byte, or beginning with a drive prefix.
core::Result<void> check_conversation_id(std::string_view conversation_id);

core::Result<std::vector<ConversationSummary>> list_conversations(
    core::AppContext& app, std::string product_id);
core::Result<ConversationData> load_conversation(
    core::AppContext& app, std::string product_id, std::string conversation_id);
// `record.id` names the file; created_at and updated_at are stamped here.
core::Result<void> save_conversation(core::AppContext& app, std::string product_id, ConversationData record);
core::Result<void> delete_conversation(
    core::AppContext& app, std::string product_id, std::string conversation_id);

} // namespace zorva::conversations
