/*
 * Serves the browsing history as one list that is read whole, changed in memory and written back.
 * The commands go through read_history_store and write_history_store, which the statistics can
 * share, so the file's place is decided only there. New entries go to the front, which keeps the
 * list newest first without sorting.
 */
#include "stores/history_store.h"

#include <algorithm>

#include "core/uuid.h"
#include "stores/store_clock.h"
#include "stores/store_file.h"

namespace zorva::stores {

namespace {
using core::AppContext;
using core::Result;

constexpr std::string_view kFileName = "history.json";

Result<BrowserGlobalHistoryStore> history_get(AppContext& app)
{
    return read_history_store(app);
}

// Replaces the whole history with the given list, neither sorted nor merged, so the caller must
// supply it newest first.
Result<void> history_set(AppContext& app, BrowserGlobalHistoryStore store)
{
    return write_history_store(app, store);
}

Result<void> history_clear(AppContext& app)
{
    return write_history_store(app, {});
}

Result<void> history_append(AppContext& app, std::string url, std::string title)
{
    auto store = TRY(read_history_store(app));
    HistoryEntry entry { core::new_uuid_v4(), std::move(url), std::move(title), now_millis(app) };
    // Inserting at the front keeps the newest entry first; appending at the end would break that
    // order.
    store.entries.insert(store.entries.begin(), std::move(entry));
    return write_history_store(app, store);
}

Result<std::uint64_t> history_clear_by_timerange(AppContext& app, std::string time_range)
{
    auto store = TRY(read_history_store(app));
    auto cutoff = time_range_cutoff(time_range, now_millis(app));
    auto before = store.entries.size();
    // The cutoff itself is included. With now at 10,000,000 and "last_hour" the cutoff is
    // 6,400,000: an entry at 6,400,000 goes, one at 6,399,999 stays.
    std::erase_if(store.entries, [&](const HistoryEntry& entry) { return entry.visited_at_ms >= cutoff; });
    std::uint64_t removed = before - store.entries.size();
    // A failed write answers its error instead of a count, so a number always means the removal
    // was stored.
    TRY(write_history_store(app, store));
    return removed;
}
}

std::int64_t time_range_cutoff(std::string_view time_range, std::int64_t now_ms)
{
    if (time_range == "last_hour")
        return now_ms - 3'600'000;
    if (time_range == "last_day")
        return now_ms - 86'400'000;
    if (time_range == "last_week")
        return now_ms - 604'800'000;
    return now_ms;
}

Result<BrowserGlobalHistoryStore> read_history_store(const AppContext& app)
{
    return read_record_store<BrowserGlobalHistoryStore>(TRY(config_store_file(app, kFileName)));
}

Result<void> write_history_store(const AppContext& app, const BrowserGlobalHistoryStore& store)
{
    return write_record_store(TRY(config_store_file(app, kFileName)), store);
}

void register_history_commands(core::CommandRegistry& registry)
{
    using core::arg;
    registry.add("history_get", history_get);
    registry.add("history_set", history_set, arg<BrowserGlobalHistoryStore>("store"));
    registry.add("history_clear", history_clear);
    registry.add("history_append", history_append, arg<std::string>("url"), arg<std::string>("title"));
    registry.add("history_clear_by_timerange", history_clear_by_timerange, arg<std::string>("timeRange"));
}

} // namespace zorva::stores
