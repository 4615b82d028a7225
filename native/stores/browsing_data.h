/*
 * Describes the records that the browsing-data commands exchange as JSON and declares the function
 * that registers those commands. A record pairs JSON keys with its members in fields(), so a C++
 * member can be renamed freely while its key must stay what the other side expects. The order in
 * fields() matters too, because a record can also be read from a JSON array, where position takes
 * the place of the key. register_stores_commands runs the registration along with those of the
 * other stores.
 */
#pragma once

// The downloads, site-setting, application-icon and browsing-data commands. They validate their
// arguments and answer fixed results; only the statistics look at a store (the history).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.h"
#include "core/registry.h"

namespace zorva::stores {

struct DownloadEntry {
    std::string id;
    std::string url;
    std::string filename;
    std::string filepath;
    std::int64_t size_bytes = 0;
    std::int64_t downloaded_bytes = 0;
    std::string status;
    std::int64_t started_at = 0;
    // Empty keeps "no completion time" apart from the number 0, which started_at has as its
    // default.
    std::optional<std::int64_t> completed_at;
    std::optional<std::string> mime_type;

    static constexpr std::string_view json_name = "DownloadEntry";
    static constexpr bool json_every_field_in_array = true;
    static constexpr auto fields()
    {
        using R = DownloadEntry;
        return std::tuple {
            core::field("id", &R::id),
            core::field("url", &R::url),
            core::field("filename", &R::filename),
            core::field("filepath", &R::filepath),
            core::field("size_bytes", &R::size_bytes),
            core::field("downloaded_bytes", &R::downloaded_bytes),
            core::field("status", &R::status),
            core::field("started_at", &R::started_at),
            core::field("completed_at", &R::completed_at),
            core::field("mime_type", &R::mime_type),
        };
    }
};

struct DownloadsStore {
    std::vector<DownloadEntry> entries;

    static constexpr std::string_view json_name = "DownloadsStore";
    static constexpr auto fields()
    {
        // Absent::Default lets an object without "entries" read as an empty list instead of
        // failing.
        return std::tuple { core::field("entries", &DownloadsStore::entries, core::Absent::Default) };
    }
};

struct SiteSettingSetPayload {
    std::string domain;
    std::string permission_type;
    std::string status;

    static constexpr std::string_view json_name = "SiteSettingSetPayload";
    static constexpr auto fields()
    {
        using R = SiteSettingSetPayload;
        return std::tuple {
            core::field("domain", &R::domain),
            core::field("permission_type", &R::permission_type),
            core::field("status", &R::status),
        };
    }
};

// Extends the set payload with an id and a creation time. Its own json_name and fields() hide the
// inherited ones; without them the row would be handled as a bare payload and lose both additions.
struct SiteSettingRow : SiteSettingSetPayload {
    std::string id;
    std::int64_t created_at_ms = 0;

    static constexpr std::string_view json_name = "SiteSettingRow";
    static constexpr auto fields()
    {
        using R = SiteSettingRow;
        // The joined order is id, domain, permission_type, status, created_at_ms, although the
        // inherited members come before id in the C++ object. A field added to the payload appears
        // here by itself, ahead of created_at_ms, and so shifts the array form.
        return std::tuple_cat(std::tuple { core::field("id", &R::id) }, SiteSettingSetPayload::fields(),
            std::tuple { core::field("created_at_ms", &R::created_at_ms) });
    }
};

struct AppIconRow {
    std::string app_key;
    std::string icon_data_base64;
    std::string updated_at;

    static constexpr std::string_view json_name = "AppIconRow";
    static constexpr auto fields()
    {
        using R = AppIconRow;
        return std::tuple {
            core::field("app_key", &R::app_key),
            core::field("icon_data_base64", &R::icon_data_base64),
            core::field("updated_at", &R::updated_at),
        };
    }
};

// The members start at zero, so a count that is not filled in is answered as 0.
struct BrowserDataStats {
    std::uint64_t history_count = 0;
    std::uint64_t downloads_count = 0;
    std::uint64_t cookies_count = 0;
    std::uint64_t cache_count = 0;
    std::int64_t cache_size_bytes = 0;
    std::uint64_t autofill_addresses_count = 0;
    std::uint64_t autofill_payment_count = 0;
    std::uint64_t site_settings_count = 0;

    static constexpr std::string_view json_name = "BrowserDataStats";
    static constexpr auto fields()
    {
        using R = BrowserDataStats;
        // These keys are in camel case, unlike the snake case of the other records here, so they
        // cannot be derived from the member names.
        return std::tuple {
            core::field("historyCount", &R::history_count),
            core::field("downloadsCount", &R::downloads_count),
            core::field("cookiesCount", &R::cookies_count),
            core::field("cacheCount", &R::cache_count),
            core::field("cacheSizeBytes", &R::cache_size_bytes),
            core::field("autofillAddressesCount", &R::autofill_addresses_count),
            core::field("autofillPaymentCount", &R::autofill_payment_count),
            core::field("siteSettingsCount", &R::site_settings_count),
        };
    }
};

void register_browsing_data_commands(core::CommandRegistry& registry);

} // namespace zorva::stores
