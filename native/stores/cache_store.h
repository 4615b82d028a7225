/*
 * Defines the row kept in the cache file and the payload that creates one. A payload carries the
 * address, the Base64 content and an optional type; cache_set adds the id, the size and the times
 * to make a row.
 */
#pragma once

// The page cache: `cache.json` in the storage root's "browser" folder, an array of rows oldest
// first, one row per address.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.h"
#include "core/registry.h"

namespace zorva::stores {

// cache_set fills this struct by position, so the member order must match its initialiser.
// Swapping url with content_blob_b64, or two of the three integers, would still compile and store
// values under the wrong keys.
struct BrowserCacheRow {
    std::string id;
    std::string url;
    std::string content_blob_b64;
    std::optional<std::string> mime_type;
    std::int64_t size_bytes = 0; // of the Base64 text, not of the content
    std::int64_t created_at_ms = 0;
    // Set together with created_at_ms to the same instant; cache_get only reads the file and
    // leaves this value alone.
    std::int64_t last_accessed_ms = 0;

    static constexpr std::string_view json_name = "BrowserCacheRow";
    static constexpr bool json_every_field_in_array = true;
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("id", &BrowserCacheRow::id),
            core::field("url", &BrowserCacheRow::url),
            core::field("content_blob_b64", &BrowserCacheRow::content_blob_b64),
            core::field("mime_type", &BrowserCacheRow::mime_type),
            core::field("size_bytes", &BrowserCacheRow::size_bytes),
            core::field("created_at_ms", &BrowserCacheRow::created_at_ms),
            core::field("last_accessed_ms", &BrowserCacheRow::last_accessed_ms),
        };
    }
};

// Holds just what the caller supplies; the content is already Base64 and is stored as given.
struct BrowserCacheSetPayload {
    std::string url;
    std::string content_blob_b64;
    std::optional<std::string> mime_type;

    static constexpr std::string_view json_name = "BrowserCacheSetPayload";
    static constexpr bool json_every_field_in_array = true;
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("url", &BrowserCacheSetPayload::url),
            core::field("content_blob_b64", &BrowserCacheSetPayload::content_blob_b64),
            core::field("mime_type", &BrowserCacheSetPayload::mime_type),
        };
    }
};

using BrowserCacheRows = std::vector<BrowserCacheRow>;

void register_cache_commands(core::CommandRegistry& registry);

} // namespace zorva::stores
