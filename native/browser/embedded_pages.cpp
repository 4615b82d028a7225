/*
 * Turns page messages into application events, answers queries about a page, prepares its data
 * folder and reads or deletes cookies across the embedded pages. Everything that waits goes
 * through await_engine, which posts its continuation to the main loop instead of blocking. Cookie
 * work visits the pages one at a time: a shared state object travels from each continuation to the
 * next and holds the labels, the position and the results so far. A page that fails or times out
 * does not stop the pages after it; the final callback decides what the collected results mean.
 */
#include "browser/embedded_pages.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "settings/storage_root.h"
#include "browser/engine_wait.h"
#include "browser/text_rules.h"
#include "core/io_error.h"
#include "core/time.h"
#include "core/unicode.h"

namespace zorva::browser {

namespace {
// The address comes first because a URL carries control characters percent-encoded, so the first
// U+0001 ends it even when the title contains another.
constexpr std::string_view kProbeScript = "location.href+String.fromCharCode(1)+document.title";
constexpr auto kProbeLimit = std::chrono::seconds(2);
// The cookie limits apply to each page, not to the whole command: reading three pages that never
// answer takes about 75 seconds.
constexpr auto kCookieReadLimit = std::chrono::seconds(25);
constexpr auto kCookieDeleteLimit = std::chrono::seconds(5);
constexpr auto kCookieClearLimit = std::chrono::seconds(30);

std::string trimmed(std::string_view text)
{
    return std::string(core::trim_white_space(text));
}

// Takes and returns an optional so that a missing engine property and an address of another scheme
// end the same way, as nullopt.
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

// Diagnostics are optional, so a null pointer just drops the text.
void warn(const Environment& environment, std::string_view text)
{
    if (environment.diagnostics)
        environment.diagnostics->warn(kCookieLogTarget, text);
}

// The keys repeat those in EmbedNavPayload::fields(); a renamed key has to change in both places.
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

// The result holds plain pointers into the application. Copies kept by pending waits are valid
// only while the application and its services live.
Environment environment_of(core::AppContext& app)
{
    Environment environment;
    environment.views = app.service<platform::EmbeddedViews>();
    environment.app = &app;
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
    // Unlike a snapshot, a report keeps a missing or blank title as an empty string, so only the
    // address decides whether there is an event.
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

// The hooks keep a reference to the application, so it must outlive them. A missing shell and an
// unknown label give the same error.
core::Result<void> register_navigation_hooks(core::AppContext& app, const std::string& label)
{
    platform::EmbeddedViews* views = app.service<platform::EmbeddedViews>();
    if (!views || !views->has_view(label))
        return core::fail("webview not found");
    // Each hook holds the application handle and its own copy of the label.
    auto on_message = [&app, label](std::string_view message) {
        // Looked up again for each message, so a service that is gone by then ends the report
        // quietly.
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
    // A script result that is not text gives an empty answer, which leaves both fields to the
    // engine's own properties.
    if (!value.is_string())
        return {};
    auto parts = split_at_first_separator(value.get_ref<const std::string&>());
    ProbeAnswer answer;
    // The two parts are judged separately: a page at about:blank titled " Home " gives no address
    // but still the title "Home".
    answer.url = http_address(parts.address);
    answer.title = non_blank(parts.title);
    return answer;
}

// Asks the page by script first and fills each gap from the engine's properties, so the address
// and the title can come from different sources.
void webview_snapshot(const Environment& environment, const std::string& label,
    core::UniqueFunction<void(EmbeddedWebviewSnapshot)> done)
{
    platform::EmbeddedViews* views = environment.views;
    if (!views || !views->has_view(label)) {
        // This answer is given before the function returns, so callers must be ready for `done` to
        // run inside the call.
        done(EmbeddedWebviewSnapshot {});
        return;
    }
    // The start function may capture by reference because await_engine calls it before returning.
    // The continuation runs later and so holds copies of the environment and the label.
    await_engine<ProbeAnswer>(
        environment.app->poster(), kProbeLimit,
        [&](std::function<void(ProbeAnswer)> answer) {
            views->evaluate(label, kProbeScript, [answer](core::Result<core::JsonValue> value) {
                // A failed script still counts as an answer, an empty one, so the fallback starts
                // without waiting out the two seconds.
                answer(value.ok() ? read_probe_value(value.value()) : ProbeAnswer {});
            });
        },
        [environment, label, done = std::move(done)](WaitOutcome<ProbeAnswer> outcome) mutable {
            EmbeddedWebviewSnapshot snapshot;
            if (outcome.end == WaitEnd::Received) {
                snapshot.url = std::move(outcome.value->url);
                snapshot.title = std::move(outcome.value->title);
            }
            // The engine's own properties answer at once.
            if (!snapshot.url)
                snapshot.url = http_address(environment.views->current_url(label));
            if (!snapshot.title)
                snapshot.title = non_blank(environment.views->current_title(label));
            done(std::move(snapshot));
        });
}

// --- Data folders --------------------------------------------------------------------------------

core::Result<std::string> webview_user_data_folder(
    core::AppContext& app, const std::optional<std::string>& workspace_path, const std::string& label)
{
    std::string base;
    std::string_view workspace
        = workspace_path ? core::trim_white_space(*workspace_path) : std::string_view();
    // A workspace path that is absent or only white space falls back to the application's storage
    // root; a failure to find that root is returned to the caller.
    if (!workspace.empty())
        base = std::string(workspace);
    else
        base = TRY(settings::storage_root(app)).string();
    // Adds a slash only where neither kind of separator is there yet: "C:\work" and "C:\work/"
    // both lead to a single separator before "browser".
    auto join = [](std::string before, std::string_view part) {
        if (!before.empty() && before.back() != '/' && before.back() != '\\')
            before += '/';
        before.append(part);
        return before;
    };
    std::string folder
        = join(join(join(std::move(base), "browser"), "embedded"), sanitize_webview_folder_name(label));
    std::error_code error;
    // Creates missing parents too, and a folder that already exists is not an error, so repeated
    // calls for one label are fine.
    std::filesystem::create_directories(folder, error);
    if (error)
        return core::os_error(error);
    return core::lossy_utf8(folder);
}

// --- Cookies -------------------------------------------------------------------------------------

std::optional<std::int64_t> expiry_millis(bool session, double expires_seconds)
{
    // nullopt stands for "no fixed expiry". The finite check also stops NaN, which would pass the
    // comparison with zero and make the cast below undefined.
    if (session || !std::isfinite(expires_seconds) || expires_seconds <= 0)
        return std::nullopt;
    double millis = expires_seconds * 1000.0;
    // The bound is 2^63, the first double beyond the int64 range. Larger values are capped before
    // the cast, which is undefined out of range. In the normal case 1.5 seconds becomes 1500, and
    // a fraction of a millisecond is cut off.
    if (millis >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(millis);
}

// An unknown kind becomes nullopt instead of being reported as one of the three known policies.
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
        // A blank path becomes "/", while any other path is kept untrimmed. This must come before
        // the id is built, since the path is part of it.
        row.path = core::trim_white_space(cookie.path).empty() ? std::string("/") : cookie.path;
        row.expires_ms = expiry_millis(cookie.session, cookie.expires_seconds);
        row.secure = cookie.secure;
        row.http_only = cookie.http_only;
        row.same_site = same_site_text(cookie.same_site);
        row.id = cookie_id(row.domain, row.name, row.path);
        // This is the time at which the row is built, so it changes from one read to the next.
        row.created_at_ms = core::unix_millis_now();
        rows.push_back(std::move(row));
    }
    return rows;
}

// Domain and name ignore case, but the path is compared exactly: "/A" sorts before "/a" within one
// domain and name.
std::strong_ordering compare_cookie_rows(const BrowserCookieRow& a, const BrowserCookieRow& b)
{
    if (auto order = compare_folded(a.domain, b.domain); order != 0)
        return order;
    if (auto order = compare_folded(a.name, b.name); order != 0)
        return order;
    return a.path <=> b.path;
}

namespace {
using EngineCookies = core::Result<std::vector<platform::EngineCookie>>;

// State of one read across all pages, kept alive by the pending continuation. Rows are keyed by id
// so that a cookie seen through several pages is listed once.
struct CookieRead {
    Environment environment;
    std::vector<std::string> labels;
    std::size_t next = 0;
    std::map<std::string, BrowserCookieRow> by_id;
    core::UniqueFunction<void(CookiesGetResult)> done;
};

void read_next_page(std::shared_ptr<CookieRead> read)
{
    platform::EmbeddedViews& views = *read->environment.views;
    // Views can close while an earlier page is being read, so each label is checked again just
    // before its turn.
    while (read->next < read->labels.size() && !views.has_view(read->labels[read->next]))
        ++read->next;
    if (read->next == read->labels.size()) {
        CookiesGetResult result;
        // Counts the labels found at the start, including pages that have closed or failed since.
        result.embedded_webview_count = read->labels.size();
        result.rows.reserve(read->by_id.size());
        for (auto& [id, row] : read->by_id)
            result.rows.push_back(std::move(row));
        // Rows arrive in id order, and the stable sort keeps that order for rows that compare
        // equal, such as names that differ only in case.
        std::stable_sort(result.rows.begin(), result.rows.end(),
            [](const BrowserCookieRow& a, const BrowserCookieRow& b) { return compare_cookie_rows(a, b) < 0; });
        read->done(std::move(result));
        return;
    }
    // The position advances before the wait, so a page that times out is not asked again.
    std::string label = read->labels[read->next++];
    await_engine<EngineCookies>(
        read->environment.app->poster(), kCookieReadLimit,
        [&](std::function<void(EngineCookies)> answer) { views.read_cookies(label, std::move(answer)); },
        [read, label](WaitOutcome<EngineCookies> outcome) mutable {
            std::string failure;
            switch (outcome.end) {
            case WaitEnd::Received:
                if (!outcome.value->ok())
                    failure = outcome.value->error().text;
                break;
            case WaitEnd::Closed:
                failure = "Cookie read channel closed.";
                break;
            case WaitEnd::TimedOut:
                failure = "Timed out reading cookies from WebView2.";
                break;
            }
            if (!failure.empty())
                warn(read->environment,
                    fmt::format("[browser_cookies_win] cookies from label {}: {}", label, failure));
            else
                for (BrowserCookieRow& row : cookie_rows(outcome.value->value()))
                    read->by_id.try_emplace(row.id, std::move(row));
            // The continuation is itself a posted task, so a long list of pages does not deepen
            // the call stack.
            read_next_page(std::move(read));
        });
}

// A delete or a clear, page after page: each its own wait within the limit.
struct CookieSteps {
    Environment environment;
    std::vector<std::string> labels;
    std::size_t next = 0;
    std::chrono::milliseconds limit;
    std::string timeout_text;
    std::function<void(const std::string& label, platform::StepDone done)> start;
    bool succeeded = false;
    // A later failure replaces an earlier one, and a later success does not erase it; `finished`
    // weighs the two.
    std::optional<std::string> last_error;
    // Receives the state by reference. Capturing the shared pointer here would make the state own
    // itself and never be freed.
    core::UniqueFunction<void(CookieSteps&)> finished;
};

void run_next_step(std::shared_ptr<CookieSteps> steps)
{
    platform::EmbeddedViews& views = *steps->environment.views;
    while (steps->next < steps->labels.size() && !views.has_view(steps->labels[steps->next]))
        ++steps->next;
    if (steps->next == steps->labels.size()) {
        steps->finished(*steps);
        return;
    }
    std::string label = steps->labels[steps->next++];
    await_engine<core::Result<void>>(
        steps->environment.app->poster(), steps->limit,
        [&](std::function<void(core::Result<void>)> answer) { steps->start(label, std::move(answer)); },
        [steps](WaitOutcome<core::Result<void>> outcome) mutable {
            if (outcome.end != WaitEnd::Received)
                steps->last_error = steps->timeout_text;
            else if (!outcome.value->ok())
                steps->last_error = outcome.value->error().text;
            else
                steps->succeeded = true;
            run_next_step(std::move(steps));
        });
}
}

void get_cookies(const Environment& environment, core::UniqueFunction<void(CookiesGetResult)> done)
{
    platform::EmbeddedViews* views = environment.views;
    if (!views) {
        done(CookiesGetResult {});
        return;
    }
    auto read = std::make_shared<CookieRead>();
    read->environment = environment;
    read->labels = embedded_browser_labels(views->labels());
    read->done = std::move(done);
    read_next_page(std::move(read));
}

void delete_cookie_by_id(
    const Environment& environment, const std::string& id, core::UniqueFunction<void(core::Result<void>)> done)
{
    // The id is checked before the shell, so a malformed one is an error even when there are no
    // pages.
    auto parts = split_cookie_id(id);
    if (!parts) {
        done(core::fail("Unrecognized cookie id."));
        return;
    }
    platform::EmbeddedViews* views = environment.views;
    if (!views) {
        done(core::success());
        return;
    }
    std::vector<std::string> labels = embedded_browser_labels(views->labels());
    // With no pages at the start there is nothing to delete, which counts as success. If pages
    // were listed but all closed before their turn, `finished` reports an error instead.
    if (labels.empty()) {
        done(core::success());
        return;
    }
    auto steps = std::make_shared<CookieSteps>();
    steps->environment = environment;
    steps->labels = std::move(labels);
    steps->limit = kCookieDeleteLimit;
    steps->timeout_text = "Timed out deleting cookie.";
    steps->start = [views, name = parts->name, domain = parts->domain, path = parts->path](
                       const std::string& label, platform::StepDone step_done) {
        views->delete_cookie(label, name, domain, path, std::move(step_done));
    };
    // One page that succeeds is enough: if the first page times out and the second deletes, the
    // command succeeds. An error is reported only when no page succeeded.
    steps->finished = [done = std::move(done)](CookieSteps& ended) mutable {
        if (ended.succeeded)
            done(core::success());
        else if (ended.last_error)
            done(core::Error { *ended.last_error });
        else
            done(core::fail("No embedded browser webview found."));
    };
    run_next_step(std::move(steps));
}

void clear_cookies(const Environment& environment, core::UniqueFunction<void(core::Result<void>)> done)
{
    platform::EmbeddedViews* views = environment.views;
    if (!views) {
        done(core::success());
        return;
    }
    auto steps = std::make_shared<CookieSteps>();
    steps->environment = environment;
    steps->labels = embedded_browser_labels(views->labels());
    steps->limit = kCookieClearLimit;
    steps->timeout_text = "Timed out clearing cookies.";
    steps->start = [views](const std::string& label, platform::StepDone step_done) {
        views->clear_cookies(label, std::move(step_done));
    };
    // Stricter than a delete: one failed page fails the whole command, even if the others were
    // cleared. With no pages, or none left by their turn, there is no error and the clear
    // succeeds.
    steps->finished = [done = std::move(done)](CookieSteps& ended) mutable {
        if (ended.last_error)
            done(core::Error { *ended.last_error });
        else
            done(core::success());
    };
    run_next_step(std::move(steps));
}

} // namespace zorva::browser
