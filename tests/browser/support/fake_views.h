/*
 * Replaces the engine behind the embedded pages with plain data that a test fills in, and records
 * what the code under test asks for. Lookups such as the address are answered directly, while
 * scripts and cookie work answer through a callback posted to `loop`. The fields of a page choose
 * whether that callback gets a value, gets an error, is held without a call or is dropped. Two
 * small recorders keep warnings and emitted events in the order they came.
 */
#pragma once

// A stand-in for the shell's web views: pages by label, their answers posted to the test's main
// loop (as the engine's arrive), some never given.

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "browser/embedded_pages.h"
#include "core/app_context.h"
#include "platform/embedded_views.h"

namespace zorva::browser::testing {

// When several fields are set, drop_callbacks wins over the rest. After it, probe_error goes
// before probe, and the never-answers flags go before the errors of reads and steps.
struct FakePage {
    std::string url = "https://example.com/";
    std::string title = "Example";
    std::optional<core::JsonValue> probe; // nullopt: the probe never answers
    std::optional<std::string> probe_error;
    std::vector<platform::EngineCookie> cookies;
    std::optional<std::string> read_error;
    bool read_never_answers = false;
    // Unlike the never-answers flags, this keeps no copy of the callback, so whatever it owns can
    // be released when the call returns.
    bool drop_callbacks = false; // the view goes away with the callback unanswered
    std::optional<std::string> step_error; // of delete and clear
    bool step_never_answers = false;
};

class FakeViews final : public platform::EmbeddedViews {
public:
    // Kept apart from `pages`, so that a label can be listed without having a page.
    std::vector<std::string> order; // labels() in this order
    std::map<std::string, FakePage, std::less<>> pages;
    // Registrations, by label.
    struct Hooks {
        std::string script;
        std::function<void(std::string_view)> on_message;
        std::function<void(std::string_view)> on_new_window;
    };
    // A list for each label: registering twice adds a second entry instead of replacing the first,
    // so a test can count registrations.
    std::map<std::string, std::vector<Hooks>, std::less<>> hooks;
    std::vector<std::string> deletions; // "label: name|domain|path"
    std::vector<std::string> clears;
    // Must be set before a call that will answer, since posting goes through this pointer. Calls
    // that are held or dropped do not use it.
    core::Poster* loop = nullptr; // where the answers are posted
    // Counts scripts, cookie reads, deletions and clears, including those that never answer.
    // Address and title lookups and hook registrations are not counted.
    int engine_calls = 0;

    // The reference points into the map and stays valid when other pages are added, so a test can
    // change the page later. Adding the same label again replaces the page but lists the label
    // twice.
    FakePage& add(const std::string& label, FakePage page = {})
    {
        order.push_back(label);
        return pages[label] = std::move(page);
    }
    // Listed in labels() but gone when looked up.
    void list_only(const std::string& label) { order.push_back(label); }

    // Calls the hooks directly, not through the loop, in the order of registration. For a label
    // without hooks nothing is called.
    void post_message(const std::string& label, std::string_view text)
    {
        for (auto& hook : hooks[label])
            hook.on_message(text);
    }
    void request_window(const std::string& label, std::string_view url)
    {
        for (auto& hook : hooks[label])
            hook.on_new_window(url);
    }

    std::vector<std::string> labels() const override { return order; }
    bool has_view(std::string_view label) const override { return pages.find(label) != pages.end(); }
    core::Result<void> install_navigation_hooks(std::string_view label, std::string_view script,
        std::function<void(std::string_view)> on_message,
        std::function<void(std::string_view)> on_new_window) override
    {
        // Fails for a label that was only listed, as for a view that closed after the labels were
        // read.
        if (!has_view(label))
            return core::fail("webview not found");
        hooks[std::string(label)].push_back(
            { std::string(script), std::move(on_message), std::move(on_new_window) });
        return core::success();
    }
    std::optional<std::string> current_url(std::string_view label) const override
    {
        auto found = pages.find(label);
        return found == pages.end() ? std::nullopt : std::optional(found->second.url);
    }
    std::optional<std::string> current_title(std::string_view label) const override
    {
        auto found = pages.find(label);
        return found == pages.end() ? std::nullopt : std::optional(found->second.title);
    }
    // The label must have a page: `at` throws for an unknown one.
    void evaluate(std::string_view label, std::string_view, platform::ScriptDone done) override
    {
        ++engine_calls;
        const FakePage& page = pages.at(std::string(label));
        if (page.drop_callbacks)
            return;
        // The answer is copied into the task when the call is made, so changing the page
        // afterwards does not affect an answer still waiting in the loop. With neither an error
        // nor a value set, the callback is stored and so stays alive uncalled.
        if (page.probe_error)
            later([done, text = *page.probe_error] { done(core::Error { text }); });
        else if (page.probe)
            later([done, value = *page.probe] { done(value); });
        else
            m_kept.push_back([done] { (void)done; });
    }
    void read_cookies(std::string_view label, platform::CookiesDone done) override
    {
        ++engine_calls;
        const FakePage& page = pages.at(std::string(label));
        if (page.drop_callbacks)
            return;
        if (page.read_never_answers)
            m_kept.push_back([done] { (void)done; });
        else if (page.read_error)
            later([done, text = *page.read_error] { done(core::Error { text }); });
        else
            later([done, cookies = page.cookies] { done(cookies); });
    }
    void delete_cookie(std::string_view label, std::string name, std::string domain, std::string path,
        platform::StepDone done) override
    {
        // Recorded before the outcome is chosen, so failed and unanswered deletions are in the
        // list too. The page's own cookies are left as they are, and a later read still returns
        // them.
        deletions.push_back(std::string(label) + ": " + name + "|" + domain + "|" + path);
        step(label, std::move(done));
    }
    void clear_cookies(std::string_view label, platform::StepDone done) override
    {
        clears.push_back(std::string(label));
        step(label, std::move(done));
    }
private:
    // Posting makes the callback run after the engine call has returned, so code under test that
    // counts on an immediate answer shows up.
    void later(std::function<void()> task)
    {
        loop->post([task = std::move(task)] { task(); });
    }
    // Shared ending of delete and clear, so step_error and step_never_answers apply to both alike.
    void step(std::string_view label, platform::StepDone done)
    {
        ++engine_calls;
        const FakePage& page = pages.at(std::string(label));
        if (page.drop_callbacks)
            return;
        if (page.step_never_answers)
            m_kept.push_back([done] { (void)done; });
        else if (page.step_error)
            later([done, text = *page.step_error] { done(core::Error { text }); });
        else
            later([done] { done(core::success()); });
    }
    std::vector<std::function<void()>> m_kept; // callbacks that are held but never called
};

class RecordingDiagnostics final : public Diagnostics {
public:
    std::vector<std::string> records;
    void warn(std::string_view target, std::string_view text) override
    {
        // Target and text are joined by one space, so a test compares a single string for each
        // warning.
        records.push_back(std::string(target) + " " + std::string(text));
    }
};

class RecordingEvents final : public core::EventSink {
public:
    std::vector<std::pair<std::string, core::JsonValue>> events;
    void emit(std::string_view event, core::JsonValue payload) override
    {
        events.emplace_back(std::string(event), std::move(payload));
    }
};

} // namespace zorva::browser::testing
