/*
 * Replaces the product ids in a product's chat documents in two phases: planning reads the files
 * and builds each old and new text in memory, and writing then replaces the files one by one. The
 * plan carries all the state between the phases, and its order is the order of writing. A count of
 * finished files therefore tells an undo exactly which originals to put back.
 */
#include "products/conversation_product_ids.h"

#include "core/files.h"
#include "core/paths.h"
#include "core/json.h"
#include "core/unicode.h"
#include "products/file_system.h"
#include "products/relative_path.h"

namespace zorva::products {

namespace fs = std::filesystem;

core::Result<std::vector<ConversationRewrite>> plan_conversation_product_ids(
    const fs::path& product_folder, std::string_view new_id)
{
    std::vector<ConversationRewrite> plan;
    auto chats = product_folder / "ai-chats";
    if (!core::is_folder(chats))
        return plan;
    auto names = TRY(list_folder(chats));
    for (auto& name : names) {
        auto path = chats / name;
        if (!core::is_file(path))
            continue;
        auto parts = split_name(name);
        // The match is exact, so "a.json" is taken while "a.JSON" and "json" are passed over.
        if (!parts.has_extension || parts.extension != "json")
            continue;
        // A link that leads out of the product folder is not ours to rewrite.
        if (!check_resolved_within(path, product_folder, name).ok())
            continue;
        auto text = TRY(core::read_file_text(path));
        // A blank file holds no JSON and would fail the parse below, which would stop the whole
        // plan.
        if (core::trim_white_space(text).empty())
            continue;
        auto document = TRY(core::parse_json(text));
        // An array or a plain value gets no ids but still enters the plan, so it is written back
        // in the pretty form.
        if (document.is_object()) {
            document["productId"] = std::string(new_id);
            document["product_id"] = std::string(new_id);
        }
        auto rewritten = core::write_json(document, core::JsonStyle::Pretty);
        plan.push_back({ std::move(name), std::move(text), std::move(rewritten) });
    }
    return plan;
}

core::Result<void> write_conversation_rewrites(
    const fs::path& product_folder, const std::vector<ConversationRewrite>& plan, std::size_t& written)
{
    // Reset first, then raised only after a file is in place: if the third write fails, the count
    // is 2 and the undo restores entries 0 and 1.
    written = 0;
    auto chats = product_folder / "ai-chats";
    for (const auto& file : plan) {
        TRY(core::create_directories(chats));
        TRY(core::write_file_atomic(chats / file.file_name, file.rewritten));
        ++written;
    }
    return core::success();
}

void restore_conversation_files(
    const fs::path& product_folder, const std::vector<ConversationRewrite>& plan, std::size_t count)
{
    auto chats = product_folder / "ai-chats";
    // A failed restore does not end the loop, so the remaining files still get their turn.
    for (std::size_t index = 0; index < count && index < plan.size(); ++index)
        (void)core::write_file_atomic(chats / plan[index].file_name, plan[index].original);
}

core::Result<void> rewrite_conversation_product_ids(const fs::path& product_folder, std::string_view new_id)
{
    auto plan = TRY(plan_conversation_product_ids(product_folder, new_id));
    std::size_t written = 0;
    return write_conversation_rewrites(product_folder, plan, written);
}

} // namespace zorva::products
