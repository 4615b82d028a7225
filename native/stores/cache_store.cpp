/*
 * Keeps page contents as Base64 text in one JSON file and offers get, set and clear commands over
 * it. Nothing is held in memory between calls: a command resolves the path, then reads or rewrites
 * the whole file. Setting drops the rows of the same address before appending, which keeps
 * addresses unique and the oldest row first.
 */
#include "stores/cache_store.h"

#include <algorithm>

#include "core/base64.h"
#include "core/uuid.h"
#include "stores/store_clock.h"
#include "stores/store_file.h"

namespace zorva::stores {

namespace {
using core::AppContext;
using core::Result;

Result<std::filesystem::path> cache_store_path(const AppContext& app)
{
    return browser_store_file(app, "cache.json");
}

Result<BrowserCacheRows> read_cache_rows(const AppContext& app)
{
    return read_record_store<BrowserCacheRows>(TRY(cache_store_path(app)));
}

Result<void> write_cache_rows(const AppContext& app, const BrowserCacheRows& rows)
{
    return write_record_store(TRY(cache_store_path(app)), rows);
}

// The content as the byte values 0..255 (answered as a JSON array of integers), or null when no
// row has exactly this address. Only the first matching row is decoded.
Result<std::optional<std::vector<std::uint8_t>>> cache_get(AppContext& app, std::string url)
{
    auto rows = TRY(read_cache_rows(app));
    auto found
        = std::find_if(rows.begin(), rows.end(), [&](const BrowserCacheRow& row) { return row.url == url; });
    if (found == rows.end())
        return std::optional<std::vector<std::uint8_t>> {};
    auto bytes = TRY(core::decode_base64(found->content_blob_b64));
    return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Answers the id of the new row. Setting an address again does not edit its row: the old one goes,
// and the new one has a fresh id and fresh times and stands last.
Result<std::string> cache_set(AppContext& app, BrowserCacheSetPayload payload)
{
    auto path = TRY(cache_store_path(app));
    return update_record_store<BrowserCacheRows>(path, [&](BrowserCacheRows& rows) -> Result<std::string> {
        auto now = now_millis(app);
        auto id = core::new_uuid_v4();
        // Must run before payload.url is moved into the new row, since the comparison still needs
        // it.
        std::erase_if(rows, [&](const BrowserCacheRow& row) { return row.url == payload.url; });
        // Measured before the text is moved away. Three content bytes "abc" arrive as "YWJj" and
        // count as 4.
        auto size = static_cast<std::int64_t>(payload.content_blob_b64.size());
        rows.push_back({ id, std::move(payload.url), std::move(payload.content_blob_b64),
            std::move(payload.mime_type), size, now, now });
        return id;
    });
}

// Writes an empty list without reading first, so it also works on a file that no longer parses.
Result<void> cache_clear(AppContext& app)
{
    return write_cache_rows(app, {});
}

// Every range empties the whole cache: its rows keep no visit times worth filtering by.
Result<std::uint64_t> cache_clear_by_timerange(AppContext& app, std::string)
{
    // Read only for the number of rows to answer, so an unreadable file fails here and is not
    // emptied.
    auto rows = TRY(read_cache_rows(app));
    TRY(write_cache_rows(app, {}));
    return rows.size();
}
}

void register_cache_commands(core::CommandRegistry& registry)
{
    using core::arg;
    registry.add("cache_get", cache_get, arg<std::string>("url"));
    registry.add("cache_set", cache_set, arg<BrowserCacheSetPayload>("payload"));
    registry.add("cache_clear", cache_clear);
    registry.add("cache_clear_by_timerange_cmd", cache_clear_by_timerange, arg<std::string>("timeRange"));
}

} // namespace zorva::stores
