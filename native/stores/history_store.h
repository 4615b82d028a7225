#pragma once

// The browsing history: `history.json` in the storage root's "config" folder, newest first.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/app_context.h"
#include "core/json.h"
#include "core/registry.h"
#include "core/result.h"

namespace zorva::stores {

struct HistoryEntry {
    std::string id;
    std::string url;
    std::string title;
    std::int64_t visited_at_ms = 0;

    static constexpr std::string_view json_name = "HistoryEntry";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("id", &HistoryEntry::id),
            core::field("url", &HistoryEntry::url),
            core::field("title", &HistoryEntry::title),
            core::field("visited_at_ms", &HistoryEntry::visited_at_ms),
        };
    }
};

struct BrowserGlobalHistoryStore {
    std::vector<HistoryEntry> entries;

    static constexpr std::string_view json_name = "BrowserGlobalHistoryStore";
    static constexpr auto fields()
    {
        return std::tuple { core::field(
            "entries", &BrowserGlobalHistoryStore::entries, core::Absent::Default) };
    }
};

// The first time at or after which entries fall in a named recent period; any other text names
// the period that starts now.
std::int64_t time_range_cutoff(std::string_view time_range, std::int64_t now_ms);

// Missing or blank file: the empty store. Also used by the browsing-data statistics.
core::Result<BrowserGlobalHistoryStore> read_history_store(const core::AppContext& app);
core::Result<void> write_history_store(const core::AppContext& app, const BrowserGlobalHistoryStore& store);

void register_history_commands(core::CommandRegistry& registry);

} // namespace zorva::stores
