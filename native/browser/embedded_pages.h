#pragma once

// The embedded-browser pages: navigation reports and new-window requests turned into events, the
// page queries, the data folders, and the cookie bridge. The bodies of the browser commands.

#include <compare>
#include <optional>
#include <string>
#include <vector>

#include "browser/records.h"
#include "core/app_context.h"
#include "core/result.h"
#include "core/task.h"
#include "platform/embedded_views.h"

namespace zorva::browser {

inline constexpr std::string_view kNavEvent = "browser-embed-nav";
inline constexpr std::string_view kNewWindowEvent = "browser-embed-new-window";
inline constexpr std::string_view kCookieLogTarget = "app_lib::browser_cookies_win";

// The page script of the navigation reports: it posts location.href, U+0001 and document.title
// at once, after each history change and every 800 ms.
inline constexpr std::string_view kEmbedNavScript
    = "(function(){try{if(window.__ZORVA_EMBED_NAV__)return;window.__ZORVA_EMBED_NAV__=1;var "
      "D=String.fromCharCode(1);function "
      "send(){try{chrome.webview.postMessage(location.href+D+document.title);}"
      "catch(e){}}send();var ps=history.pushState;history.pushState=function(){var "
      "r=ps.apply(history,arguments);send();return r;};var rs=history.replaceState;history.replaceState="
      "function(){var r=rs.apply(history,arguments);send();return r;};addEventListener(\"popstate\",send);"
      "setInterval(send,800);}catch(e){}})();";

// Where the cookie bridge's warnings go. None is installed in the application, so they are
// dropped; tests install one to read them. Cookie values never reach it.
class Diagnostics {
public:
    virtual ~Diagnostics() = default;
    virtual void warn(std::string_view target, std::string_view text) = 0;
};

// What the bodies work with, looked up in the application handle: the shell's views (nullptr
// without a shell), the application (for its main loop's poster) and the diagnostics (none unless
// provided).
struct Environment {
    platform::EmbeddedViews* views = nullptr;
    core::AppContext* app = nullptr;
    Diagnostics* diagnostics = nullptr;
};
Environment environment_of(core::AppContext& app);

// Installs the reporting hooks on the page named exactly by `label`. Each call adds one more pair
// of hooks, so every report then gives one event per registration. "webview not found".
core::Result<void> register_navigation_hooks(core::AppContext& app, const std::string& label);

// A report message of the page: only a trigger. The event carries the address and title that the
// engine itself holds for the view, so a page's own message cannot make the application show an
// address the page is not on. nullopt when there is nothing to report.
std::optional<EmbedNavPayload> navigation_report(
    platform::EmbeddedViews& views, const std::string& label, std::string_view message);
// A new-window request: the trimmed address when it is http or https.
std::optional<EmbedNewWindowPayload> new_window_report(const std::string& label, std::string_view url);

// The functions that wait for the engine answer through `done`, once, on the main loop; they never
// run the loop themselves, so other requests are served meanwhile. Main loop only.

// Never fails: what cannot be learnt is null. The probe waits at most 2 seconds.
void webview_snapshot(const Environment& environment, const std::string& label,
    core::UniqueFunction<void(EmbeddedWebviewSnapshot)> done);

// The probe's value: the address (http or https) and the non-blank title.
struct ProbeAnswer {
    std::optional<std::string> url;
    std::optional<std::string> title;
};
ProbeAnswer read_probe_value(const core::JsonValue& value);

core::Result<std::string> webview_user_data_folder(
    core::AppContext& app, const std::optional<std::string>& workspace_path, const std::string& label);

// Cookies.
std::vector<BrowserCookieRow> cookie_rows(const std::vector<platform::EngineCookie>& cookies);
std::optional<std::int64_t> expiry_millis(bool session, double expires_seconds);
std::optional<std::string> same_site_text(int kind);
std::strong_ordering compare_cookie_rows(const BrowserCookieRow& a, const BrowserCookieRow& b);

// The pages are asked one after another, each within its own time limit.
void get_cookies(const Environment& environment, core::UniqueFunction<void(CookiesGetResult)> done);
void delete_cookie_by_id(
    const Environment& environment, const std::string& id, core::UniqueFunction<void(core::Result<void>)> done);
void clear_cookies(const Environment& environment, core::UniqueFunction<void(core::Result<void>)> done);

} // namespace zorva::browser
