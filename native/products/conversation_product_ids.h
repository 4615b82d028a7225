#pragma once

// Stamps a product's new id into the JSON documents of its `ai-chats` folder after the product's
// folder has moved: top-level `productId` and `product_id` of every object document, written back
// pretty-printed with keys in byte order.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zorva::products {

struct ConversationRewrite {
    std::string file_name; // inside `ai-chats`
    std::string original; // the file's text before
    std::string rewritten; // the text to write
};

// Reads and rewrites every handled file in memory, writing nothing, so that a file that cannot be
// read or parsed stops the rename before anything has moved. Empty when `ai-chats` is no folder.
core::Result<std::vector<ConversationRewrite>> plan_conversation_product_ids(
    const std::filesystem::path& product_folder, std::string_view new_id);

// Writes the planned texts into `ai-chats` of `product_folder`; `written` counts the files done, so
// that a failure can be undone with restore_conversation_files.
core::Result<void> write_conversation_rewrites(const std::filesystem::path& product_folder,
    const std::vector<ConversationRewrite>& plan, std::size_t& written);

// Puts back the original texts of the first `count` files; best effort, used while undoing.
void restore_conversation_files(const std::filesystem::path& product_folder,
    const std::vector<ConversationRewrite>& plan, std::size_t count);

// Plan and write in one go.
core::Result<void> rewrite_conversation_product_ids(
    const std::filesystem::path& product_folder, std::string_view new_id);

} // namespace zorva::products
