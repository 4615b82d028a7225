/*
 * Keeps conversations as JSON files and goes to the disk on each call, with no copy held in
 * memory. Load, save and delete turn their ids into a path through conversation_file, which checks
 * the id, opens the folder and then checks where the path leads. Listing has no id to check, so it
 * opens the folder itself and tests each name it finds. A failed step returns its error at once
 * through TRY.
 */
#include "conversations/conversation_store.h"

#include <cerrno>
#include <unistd.h>

#include "core/files.h"
#include "core/paths.h"
#include "core/temporaries.h"
#include "core/io_error.h"
#include "core/json.h"
#include "core/store_file.h"
#include "core/time.h"
#include "products/file_system.h"
#include "products/product_folders.h"
#include "products/relative_path.h"

namespace zorva::conversations {

namespace fs = std::filesystem;

namespace {

// The conversation file of an id, checked before any folder is sought; links must not lead out
// of the product folder.
core::Result<fs::path> conversation_file(
    const core::AppContext& app, std::string_view product_id, std::string_view conversation_id)
{
    TRY(check_conversation_id(conversation_id));
    auto chats = TRY(product_chats_folder(app, product_id));
    std::string name = fmt::format("{}.json", conversation_id);
    auto path = chats / name;
    // The bound is the parent of ai-chats, the product folder: a link to another folder of the
    // same product passes, one that leads outside it is refused.
    TRY(products::check_resolved_within(path, chats.parent_path(), name));
    return path;
}

} // namespace

// Listing passes through here too, so a product without conversations yields an empty list, not an
// error about a missing folder.
core::Result<fs::path> product_chats_folder(const core::AppContext& app, std::string_view product_id)
{
    auto chats = TRY(products::product_folder(app, product_id)) / "ai-chats";
    TRY(core::create_directories(chats));
    // What a save cut short by a crash left here goes as the folder is opened.
    core::remove_stale_temporaries(chats);
    return chats;
}

core::Result<void> check_conversation_id(std::string_view conversation_id)
{
    // "c:notes" counts as a drive prefix and is refused; "1:notes" does not, as its first
    // character is no letter.
    bool drive = conversation_id.size() >= 2 && conversation_id[1] == ':'
        && ((conversation_id[0] >= 'A' && conversation_id[0] <= 'Z')
            || (conversation_id[0] >= 'a' && conversation_id[0] <= 'z'));
    // The explicit length 3 keeps the NUL in the set; without it the literal would end before that
    // byte.
    if (drive || conversation_id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return core::fail("Invalid conversation id: {}", core::json_quote(conversation_id));
    return core::success();
}

core::Result<std::vector<ConversationSummary>> list_conversations(
    core::AppContext& app, std::string product_id)
{
    auto chats = TRY(product_chats_folder(app, product_id));
    auto names = TRY(products::list_folder(chats));
    std::vector<ConversationSummary> rows;
    for (const auto& name : names) {
        auto path = chats / name;
        auto parts = products::split_name(name);
        if (!parts.has_extension || parts.extension != "json" || !core::is_file(path))
            continue;
        // A link that leads out of the product folder is no conversation of this product.
        if (!products::check_resolved_within(path, chats.parent_path(), name).ok())
            continue;
        // A record that cannot be read ends the listing with its error, and the rows gathered so
        // far are dropped.
        auto record = TRY(core::read_record_file<ConversationData>(path));
        rows.push_back(summary_of(record));
    }
    return rows;
}

core::Result<ConversationData> load_conversation(
    core::AppContext& app, std::string product_id, std::string conversation_id)
{
    auto path = TRY(conversation_file(app, product_id, conversation_id));
    return core::read_record_file<ConversationData>(path);
}

core::Result<void> save_conversation(core::AppContext& app, std::string product_id, ConversationData record)
{
    auto now = core::rfc3339_now();
    record.created_at = now;
    record.updated_at = now;
    auto path = TRY(conversation_file(app, product_id, record.id));
    // conversation_file has already created the folder, hence StoreFolder::Existing.
    return core::write_store_file(path, record, core::StoreFolder::Existing);
}

core::Result<void> delete_conversation(
    core::AppContext& app, std::string product_id, std::string conversation_id)
{
    auto path = TRY(conversation_file(app, product_id, conversation_id));
    // Deleting a conversation that is not there succeeds, so a repeated delete does no harm.
    if (!core::path_exists(path))
        return core::success();
    if (::unlink(path.c_str()) != 0)
        return core::os_error(errno);
    return core::success();
}

} // namespace zorva::conversations
