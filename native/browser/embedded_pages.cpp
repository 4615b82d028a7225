#include "browser/embedded_pages.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "settings/storage_root.h"
#include "browser/channel.h"
#include "browser/text_rules.h"
#include "core/io_error.h"
#include "core/time.h"
#include "core/unicode.h"

namespace zorva::browser {

namespace {
constexpr std::string_view kProbeScript = "location.href+String.fromCharCode(1)+document.title";
constexpr auto kProbeLimit = std::chrono::seconds(2);
constexpr auto kCookieReadLimit = std::chrono::seconds(25);
constexpr auto kCookieDeleteLimit = std::chrono::seconds(5);
constexpr auto kCookieClearLimit = std::chrono::seconds(30);

std::string trimmed(std::string_view text)
{
    return std::string(core::trim_white_space(text));
}

std::optional<std::string> http_address(std::optional<std::string> text)
{
    if (!text)
        return std::nullopt;
    std::string address = trimmed(*text);
    if (!is_http_address(address))
        return std::nullopt;
    return address;
}

std::optional<std::string> non_blank(std::optional<std::string> text)
{
    if (!text)
        return std::nullopt;
    std::string title = trimmed(*text);
    if (title.empty())
        return std::nullopt;
    return title;
}

void warn(const Environment& environment, std::string_view text)
{
    if (environment.diagnostics)
        environment.diagnostics->warn(kCookieLogTarget, text);
}

core::JsonValue as_json(const EmbedNavPayload& payload)
{
    return core::JsonValue {
        { "webviewLabel", payload.webview_label },
        { "url", payload.url },
        { "title", payload.title },
    };
}

core::JsonValue as_json(const EmbedNewWindowPayload& payload)
{
    return core::JsonValue {
        { "webviewLabel", payload.webview_label },
        { "url", payload.url },
    };
}

// Byte order of the two texts after full lower-casing.
std::strong_ordering compare_folded(std::string_view a, std::string_view b)
{
    return core::to_lower_full(a) <=> core::to_lower_full(b);
}
}

Environment environment_of(core::AppContext& app)
{
    Environment environment;
    environment.views = app.service<platform::EmbeddedViews>();
    environment.clock = app.service<WaitClock>();
    if (!environment.clock)
        environment.clock = &system_wait_clock();
    environment.diagnostics = app.service<Diagnostics>();
    return environment;
}

// --- Navigation hooks ----------------------------------------------------------------------------

std::optional<EmbedNavPayload> navigation_report(
    platform::EmbeddedViews& views, const std::string& label, std::string_view message)
{
    if (core::trim_white_space(message).empty())
        return std::nullopt;
    auto url = http_address(views.current_url(label));
    if (!url)
        return std::nullopt;
    std::string title = trimmed(views.current_title(label).value_or(""));
    return EmbedNavPayload { label, std::move(*url), std::move(title) };
}

std::optional<EmbedNewWindowPayload> new_window_report(const std::string& label, std::string_view url)
{
    std::string address = trimmed(url);
    if (!is_http_address(address))
        return std::nullopt;
    return EmbedNewWindowPayload { label, std::move(address) };
}

core::Result<void> register_navigation_hooks(core::AppContext& app, const std::string& label)
{
    platform::EmbeddedViews* views = app.service<platform::EmbeddedViews>();
    if (!views || !views->has_view(label))
        return core::fail("webview not found");
    // Each hook holds the application handle and its own copy of the label.
    auto on_message = [&app, label](std::string_view message) {
        platform::EmbeddedViews* current = app.service<platform::EmbeddedViews>();
        if (!current)
            return;
        if (auto payload = navigation_report(*current, label, message))
            app.events().emit(kNavEvent, as_json(*payload));
    };
    auto on_new_window = [&app, label](std::string_view url) {
        if (auto payload = new_window_report(label, url))
            app.events().emit(kNewWindowEvent, as_json(*payload));
    };
    return views->install_navigation_hooks(
        label, kEmbedNavScript, std::move(on_message), std::move(on_new_window));
}

// --- Page queries --------------------------------------------------------------------------------

ProbeAnswer read_probe_value(const core::JsonValue& value)
{
    if (!value.is_string())
        return {};
    auto parts = split_at_first_separator(value.get_ref<const std::string&>());
    ProbeAnswer answer;
    answer.url = http_address(parts.address);
    answer.title = non_blank(parts.title);
    return answer;
}

EmbeddedWebviewSnapshot webview_snapshot(const Environment& environment, const std::string& label)
{
    EmbeddedWebviewSnapshot snapshot;
    platform::EmbeddedViews* views = environment.views;
    if (!views || !views->has_view(label))
        return snapshot;

    Channel<ProbeAnswer> probe;
    {
        // Only the callback's copy of the sender keeps the channel open.
        auto sender = probe.sender();
        views->evaluate(label, kProbeScript, [sender](core::Result<core::JsonValue> value) {
            sender.send(value.ok() ? read_probe_value(value.value()) : ProbeAnswer {});
        });
    }
    std::optional<ProbeAnswer> answer;
    if (wait_pumping(probe, answer, kProbeLimit, *views, *environment.clock) == WaitEnd::Received) {
        snapshot.url = std::move(answer->url);
        snapshot.title = std::move(answer->title);
    }
    probe.drop();

    // The engine's own properties answer at once.
    if (!snapshot.url)
        snapshot.url = http_address(views->current_url(label));
    if (!snapshot.title)
        snapshot.title = non_blank(views->current_title(label));
    return snapshot;
}

// --- Data folders --------------------------------------------------------------------------------

core::Result<std::string> webview_user_data_folder(
    core::AppContext& app, const std::optional<std::string>& workspace_path, const std::string& label)
{
    std::string base;
    std::string_view workspace
        = workspace_path ? core::trim_white_space(*workspace_path) : std::string_view();
    if (!workspace.empty())
        base = std::string(workspace);
    else
        base = TRY(settings::storage_root(app)).string();
    auto join = [](std::string before, std::string_view part) {
        if (!before.empty() && before.back() != '/' && before.back() != '\\')
            before += '/';
        before.append(part);
        return before;
    };
    std::string folder
        = join(join(join(std::move(base), "browser"), "embedded"), sanitize_webview_folder_name(label));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return core::Error { core::io_error_to_string(error.value()) };
    return core::lossy_utf8(folder);
}

// --- Cookies -------------------------------------------------------------------------------------

std::optional<std::int64_t> expiry_millis(bool session, double expires_seconds)
{
    if (session || !std::isfinite(expires_seconds) || expires_seconds <= 0)
        return std::nullopt;
    double millis = expires_seconds * 1000.0;
    if (millis >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(millis);
}

std::optional<std::string> same_site_text(int kind)
{
    switch (kind) {
    case 0:
        return "None";
    case 1:
        return "Lax";
    case 2:
        return "Strict";
    default:
        return std::nullopt;
    }
}

std::vector<BrowserCookieRow> cookie_rows(const std::vector<platform::EngineCookie>& cookies)
{
    std::vector<BrowserCookieRow> rows;
    rows.reserve(cookies.size());
    for (const platform::EngineCookie& cookie : cookies) {
        BrowserCookieRow row;
        row.domain = cookie.domain;
        row.name = cookie.name;
        row.value = cookie.value;
        row.path = core::trim_white_space(cookie.path).empty() ? std::string("/") : cookie.path;
        row.expires_ms = expiry_millis(cookie.session, cookie.expires_seconds);
        row.secure = cookie.secure;
        row.http_only = cookie.http_only;
        row.same_site = same_site_text(cookie.same_site);
        row.id = cookie_id(row.domain, row.name, row.path);
        row.created_at_ms = core::unix_millis_now();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::strong_ordering compare_cookie_rows(const BrowserCookieRow& a, const BrowserCookieRow& b)
{
    if (auto order = compare_folded(a.domain, b.domain); order != 0)
        return order;
    if (auto order = compare_folded(a.name, b.name); order != 0)
        return order;
    return a.path <=> b.path;
}

CookiesGetResult get_cookies(const Environment& environment)
{
    CookiesGetResult result;
    platform::EmbeddedViews* views = environment.views;
    if (!views)
        return result;
    std::vector<std::string> labels = embedded_browser_labels(views->labels());
    result.embedded_webview_count = labels.size();
    std::map<std::string, BrowserCookieRow> by_id;
    for (const std::string& label : labels) {
        if (!views->has_view(label))
            continue;
        Channel<core::Result<std::vector<platform::EngineCookie>>> channel;
        {
            auto sender = channel.sender();
            views->read_cookies(label, [sender](core::Result<std::vector<platform::EngineCookie>> cookies) {
                sender.send(std::move(cookies));
            });
        }
        std::optional<core::Result<std::vector<platform::EngineCookie>>> answer;
        std::string failure;
        switch (wait_pumping(channel, answer, kCookieReadLimit, *views, *environment.clock)) {
        case WaitEnd::Received:
            if (!answer->ok())
                failure = answer->error().text;
            break;
        case WaitEnd::Closed:
            failure = "Cookie read channel closed.";
            break;
        case WaitEnd::TimedOut:
            failure = "Timed out reading cookies from WebView2.";
            break;
        }
        if (!failure.empty()) {
            warn(environment, fmt::format("[browser_cookies_win] cookies from label {}: {}", label, failure));
            continue;
        }
        for (BrowserCookieRow& row : cookie_rows(answer->value()))
            by_id.try_emplace(row.id, std::move(row));
    }
    result.rows.reserve(by_id.size());
    for (auto& [id, row] : by_id)
        result.rows.push_back(std::move(row));
    std::stable_sort(result.rows.begin(), result.rows.end(),
        [](const BrowserCookieRow& a, const BrowserCookieRow& b) { return compare_cookie_rows(a, b) < 0; });
    return result;
}

namespace {
// One page's delete or clear: its own channel, a pumping wait within the limit.
std::optional<std::string> run_cookie_step(const Environment& environment, std::chrono::milliseconds limit,
    std::string_view timeout_text, const std::function<void(platform::StepDone)>& start)
{
    Channel<core::Result<void>> channel;
    {
        auto sender = channel.sender();
        start([sender](core::Result<void> outcome) { sender.send(std::move(outcome)); });
    }
    std::optional<core::Result<void>> answer;
    if (wait_pumping(channel, answer, limit, *environment.views, *environment.clock) != WaitEnd::Received)
        return std::string(timeout_text);
    if (!answer->ok())
        return answer->error().text;
    return std::nullopt;
}
}

core::Result<void> delete_cookie_by_id(const Environment& environment, const std::string& id)
{
    auto parts = split_cookie_id(id);
    if (!parts)
        return core::fail("Unrecognized cookie id.");
    platform::EmbeddedViews* views = environment.views;
    if (!views)
        return core::success();
    std::vector<std::string> labels = embedded_browser_labels(views->labels());
    if (labels.empty())
        return core::success();
    bool succeeded = false;
    std::optional<std::string> last_error;
    for (const std::string& label : labels) {
        if (!views->has_view(label))
            continue;
        auto failure = run_cookie_step(
            environment, kCookieDeleteLimit, "Timed out deleting cookie.", [&](platform::StepDone done) {
                views->delete_cookie(label, parts->name, parts->domain, parts->path, std::move(done));
            });
        if (failure)
            last_error = std::move(failure);
        else
            succeeded = true;
    }
    if (succeeded)
        return core::success();
    if (last_error)
        return core::Error { *last_error };
    return core::fail("No embedded browser webview found.");
}

core::Result<void> clear_cookies(const Environment& environment)
{
    platform::EmbeddedViews* views = environment.views;
    if (!views)
        return core::success();
    std::optional<std::string> last_error;
    for (const std::string& label : embedded_browser_labels(views->labels())) {
        if (!views->has_view(label))
            continue;
        auto failure = run_cookie_step(environment, kCookieClearLimit, "Timed out clearing cookies.",
            [&](platform::StepDone done) { views->clear_cookies(label, std::move(done)); });
        if (failure)
            last_error = std::move(failure);
    }
    if (last_error)
        return core::Error { *last_error };
    return core::success();
}

} // namespace zorva::browser
