/*
 * Connects the page's command names to the conversation store. Registration pairs each name with a
 * function and a list of typed arguments, whose order must match the function's parameters. List,
 * load and delete go straight to the store functions; save first gathers its many arguments into
 * one ConversationData. The folder commands end in nothing or no_folders and never reach the
 * store.
 */
#include "conversations/conversations_commands.h"

#include "conversations/conversation_store.h"

namespace zorva::conversations {

namespace {
using core::AppContext;
using core::Result;
using Text = std::string;
using OptionalText = std::optional<std::string>;

// The parameters stand in the order of the arg list at registration. Many neighbours share the
// type OptionalText, so two swapped entries, say customLlmProvider and customLlmModel, would still
// compile and store each value under the other's key.
Result<void> save(AppContext& app, Text product_id, Text conversation_id, Text title,
    std::vector<Message> messages, OptionalText llm_provider, std::optional<bool> starred,
    std::optional<bool> pinned, OptionalText folder, OptionalText custom_avatar_path,
    OptionalText custom_llm_provider, OptionalText custom_llm_model, OptionalText skill_id,
    OptionalText skill_name, std::optional<bool> memory_scanned,
    std::optional<std::vector<std::string>> chats_to_remember, OptionalText context_note)
{
    // created_at and updated_at are left unset here because save_conversation stamps them.
    ConversationData record;
    record.id = std::move(conversation_id);
    record.title = std::move(title);
    record.messages = std::move(messages);
    record.llm_provider = std::move(llm_provider);
    // The record is built afresh and no earlier file is read, so a flag left out is stored as
    // false, whatever it was before; the same holds for pinned and memory_scanned.
    record.starred = starred.value_or(false);
    record.pinned = pinned.value_or(false);
    record.folder = std::move(folder);
    record.custom_avatar_path = std::move(custom_avatar_path);
    record.custom_llm_provider = std::move(custom_llm_provider);
    record.custom_llm_model = std::move(custom_llm_model);
    record.skill_id = std::move(skill_id);
    record.skill_name = std::move(skill_name);
    record.memory_scanned = memory_scanned.value_or(false);
    record.chats_to_remember = std::move(chats_to_remember);
    record.context_note = std::move(context_note);
    return save_conversation(app, std::move(product_id), std::move(record));
}

// The folder commands keep no store: they read their arguments and answer a fixed result.
template <typename... Args> Result<void> nothing(Args...)
{
    return core::success();
}
// Answers an empty list for whatever product id it gets, without looking the product up.
Result<std::vector<std::string>> no_folders(Text)
{
    return std::vector<std::string> {};
}
}

void register_conversations_commands(core::CommandRegistry& registry)
{
    using core::arg;

    // The store function takes AppContext& first, but only the arguments after it are listed; the
    // context is supplied by the registry.
    registry.add("product_list_conversations", list_conversations, arg<Text>("productId"));
    registry.add(
        "product_load_conversation", load_conversation, arg<Text>("productId"), arg<Text>("conversationId"));
    registry.add("product_save_conversation", save, arg<Text>("productId"), arg<Text>("conversationId"),
        arg<Text>("title"), arg<std::vector<Message>>("messages"), arg<OptionalText>("llmProvider"),
        arg<std::optional<bool>>("starred"), arg<std::optional<bool>>("pinned"), arg<OptionalText>("folder"),
        arg<OptionalText>("customAvatarPath"), arg<OptionalText>("customLlmProvider"),
        arg<OptionalText>("customLlmModel"), arg<OptionalText>("skillId"), arg<OptionalText>("skillName"),
        arg<std::optional<bool>>("memoryScanned"),
        arg<std::optional<std::vector<std::string>>>("chatsToRemember"), arg<OptionalText>("contextNote"));
    registry.add("product_delete_conversation", delete_conversation, arg<Text>("productId"),
        arg<Text>("conversationId"));

    registry.add("product_list_conversation_folders", no_folders, arg<Text>("productId"));
    // The template types repeat the arg types one for one, since nothing can't deduce them when
    // passed as a function. It takes no AppContext&, unlike the store functions.
    registry.add("product_create_conversation_folder", nothing<Text, Text>, arg<Text>("productId"),
        arg<Text>("folderName"));
    registry.add("product_conversation_folder_create_subfolder", nothing<Text, Text, Text>,
        arg<Text>("productId"), arg<Text>("parentFolder"), arg<Text>("subfolderName"));
    registry.add("product_conversation_folder_rename", nothing<Text, Text, Text>, arg<Text>("productId"),
        arg<Text>("oldName"), arg<Text>("newName"));
    // targetParent is optional where the other names are plain Text, so the call may name no
    // parent.
    registry.add("product_conversation_folder_move", nothing<Text, Text, OptionalText>,
        arg<Text>("productId"), arg<Text>("folderName"), arg<OptionalText>("targetParent"));
    registry.add("product_conversation_folder_delete", nothing<Text, Text>, arg<Text>("productId"),
        arg<Text>("folderName"));
    // Leaves the record as it is; a conversation's folder is stored through the folder argument of
    // product_save_conversation.
    registry.add("product_move_conversation_to_folder", nothing<Text, Text, OptionalText>,
        arg<Text>("productId"), arg<Text>("conversationId"), arg<OptionalText>("folderName"));
    registry.add("product_saved_folder_create_subfolder", nothing<Text, Text, Text>, arg<Text>("productId"),
        arg<Text>("parentFolder"), arg<Text>("subfolderName"));
    registry.add("product_saved_folder_rename", nothing<Text, Text, Text>, arg<Text>("productId"),
        arg<Text>("oldName"), arg<Text>("newName"));
    registry.add("product_saved_folder_move", nothing<Text, Text, OptionalText>, arg<Text>("productId"),
        arg<Text>("folderName"), arg<OptionalText>("targetParent"));
    registry.add(
        "product_saved_folder_delete", nothing<Text, Text>, arg<Text>("productId"), arg<Text>("folderName"));
}

} // namespace zorva::conversations
