#pragma once

// What the embedded-browser commands need of the shell's web views, so that their logic runs
// against a fake in tests. The shell provides an implementation into the AppContext; without
// one (zorva-invoke) the commands answer as if no web view existed.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "core/result.h"

namespace zorva::platform {

// A cookie as the web engine holds it.
struct EngineCookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    bool session = true;
    double expires_seconds = 0; // seconds since the Unix epoch; meaningful when not a session cookie
    bool secure = false;
    bool http_only = false;
    int same_site = -1; // 0 none, 1 lax, 2 strict, anything else unknown
};

// The callbacks below are called on the main loop, at once or later;
// they may be dropped without being called (a view that went away), which the waiting side sees.
using ScriptDone = std::function<void(core::Result<core::JsonValue>)>;
using CookiesDone = std::function<void(core::Result<std::vector<EngineCookie>>)>;
using StepDone = std::function<void(core::Result<void>)>;

// Main loop only.
class EmbeddedViews {
public:
    virtual ~EmbeddedViews() = default;

    // Every web view's label, in no defined order.
    virtual std::vector<std::string> labels() const = 0;
    virtual bool has_view(std::string_view label) const = 0;

    // Installs the navigation-reporting `script` once more in the page (at the start of every later
    // document, and in the current one at once), with what it needs to post its messages.
    // `on_message` gets the text of each string message the page posts that way; `on_new_window`
    // each address the page asks to open in a new window (the page opens nothing).
    // "webview not found" for an unknown label.
    virtual core::Result<void> install_navigation_hooks(std::string_view label, std::string_view script,
        std::function<void(std::string_view message)> on_message,
        std::function<void(std::string_view url)> on_new_window)
        = 0;

    // The engine's own idea of the page's address and title; nullopt for an unknown label.
    virtual std::optional<std::string> current_url(std::string_view label) const = 0;
    virtual std::optional<std::string> current_title(std::string_view label) const = 0;

    // Evaluates an expression in a script world of our own (the page's scripts cannot change what
    // it sees of the built-ins); `done` gets its value as JSON.
    virtual void evaluate(std::string_view label, std::string_view expression, ScriptDone done) = 0;

    // Every cookie of the view's data store.
    virtual void read_cookies(std::string_view label, CookiesDone done) = 0;
    // Deletes the cookies of exactly this domain, name and path (an empty or blank stored path
    // counts as "/").
    virtual void delete_cookie(
        std::string_view label, std::string name, std::string domain, std::string path, StepDone done)
        = 0;
    virtual void clear_cookies(std::string_view label, StepDone done) = 0;
};

} // namespace zorva::platform
