/*
 * Plain data records that carry browser events, page snapshots and cookies between the native code
 * and the page. Each one names itself with json_name and pairs its JSON keys with its members in
 * fields(), so the wire spelling can differ from the C++ one. A new member stays out of that
 * description until it is added to fields(). Optional members mark values that may be unknown or
 * left out.
 */
#pragma once

// The records that the embedded-browser commands and events hand to the page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace zorva::browser {

struct EmbedNavPayload {
    std::string webview_label;
    std::string url;
    // Empty when the engine holds no title; the address is always http or https when
    // navigation_report fills the record.
    std::string title;
    static constexpr std::string_view json_name = "EmbedNavPayload";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("webviewLabel", &EmbedNavPayload::webview_label),
            core::field("url", &EmbedNavPayload::url),
            core::field("title", &EmbedNavPayload::title),
        };
    }
};

struct EmbedNewWindowPayload {
    std::string webview_label;
    std::string url;
    static constexpr std::string_view json_name = "EmbedNewWindowPayload";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("webviewLabel", &EmbedNewWindowPayload::webview_label),
            core::field("url", &EmbedNewWindowPayload::url),
        };
    }
};

// The two members are independent: either can be nullopt while the other is known, and a missing
// view leaves both unset.
struct EmbeddedWebviewSnapshot {
    std::optional<std::string> url;
    std::optional<std::string> title;
    static constexpr std::string_view json_name = "EmbeddedWebviewSnapshot";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("url", &EmbeddedWebviewSnapshot::url),
            core::field("title", &EmbeddedWebviewSnapshot::title),
        };
    }
};

struct BrowserCookieRow {
    // Built from domain, name and path, and handed back by the page to delete that cookie. The
    // value is not part of it, so a changed value keeps the same id.
    std::string id;
    std::string domain;
    std::string name;
    std::string value;
    std::string path;
    // Milliseconds, converted from the engine's seconds. nullopt for a session cookie and for an
    // expiry that is zero, negative or not finite.
    std::optional<std::int64_t> expires_ms;
    bool secure = false;
    bool http_only = false;
    // "None", "Lax" or "Strict"; nullopt when the engine reports another kind. The text "None" is
    // thus a real policy, not a missing one.
    std::optional<std::string> same_site;
    // Unix milliseconds taken when the row was built from the engine's cookie.
    std::int64_t created_at_ms = 0;
    static constexpr std::string_view json_name = "BrowserCookieRow";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("id", &BrowserCookieRow::id),
            core::field("domain", &BrowserCookieRow::domain),
            core::field("name", &BrowserCookieRow::name),
            core::field("value", &BrowserCookieRow::value),
            core::field("path", &BrowserCookieRow::path),
            core::field("expiresMs", &BrowserCookieRow::expires_ms),
            core::field("secure", &BrowserCookieRow::secure),
            core::field("httpOnly", &BrowserCookieRow::http_only),
            core::field("sameSite", &BrowserCookieRow::same_site),
            core::field("createdAtMs", &BrowserCookieRow::created_at_ms),
        };
    }
};

struct CookiesGetResult {
    std::vector<BrowserCookieRow> rows;
    // The number of embedded pages listed when the read began, so it can be above zero while
    // `rows` is empty.
    std::uint64_t embedded_webview_count = 0;
    static constexpr std::string_view json_name = "CookiesGetResult";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("rows", &CookiesGetResult::rows),
            core::field("embeddedWebviewCount", &CookiesGetResult::embedded_webview_count),
        };
    }
};

// The argument of cookies_set: read, then dropped.
struct BrowserCookieSetPayload {
    std::string domain;
    std::string name;
    std::string value;
    std::optional<std::string> path;
    std::optional<std::int64_t> expires_ms;
    std::optional<bool> secure;
    std::optional<bool> http_only;
    std::optional<std::string> same_site;
    static constexpr std::string_view json_name = "BrowserCookieSetPayload";
    static constexpr bool json_every_field_in_array = true;
    static constexpr auto fields()
    {
        // The keys are in snake_case here, unlike those of BrowserCookieRow: "expires_ms" against
        // "expiresMs".
        return std::tuple {
            core::field("domain", &BrowserCookieSetPayload::domain),
            core::field("name", &BrowserCookieSetPayload::name),
            core::field("value", &BrowserCookieSetPayload::value),
            core::field("path", &BrowserCookieSetPayload::path),
            core::field("expires_ms", &BrowserCookieSetPayload::expires_ms),
            core::field("secure", &BrowserCookieSetPayload::secure),
            core::field("http_only", &BrowserCookieSetPayload::http_only),
            core::field("same_site", &BrowserCookieSetPayload::same_site),
        };
    }
};

} // namespace zorva::browser
