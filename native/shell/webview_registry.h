#pragma once

// Child web views by label, for the webview plug-in and the embedded-browser commands. Provided
// into the AppContext by the shell. Main loop only. An unknown label fails with "webview not found".

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "core/result.h"

namespace zorva::shell {

// Logical pixels, relative to the window's content.
struct WebviewBounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct ChildWebviewOptions {
    std::string label;
    std::string window_label = "main";
    std::string url;
    WebviewBounds bounds;
    // A web view with its own data folder gets its own web context: its own cookies and storage,
    // and none of the application's schemes, so it can never reach the IPC.
    std::optional<std::filesystem::path> data_directory;
    std::optional<std::string> user_agent;
    bool visible = true;
};

struct WebviewNavigation {
    std::string label;
    std::string url;
    std::string title;
};

class WebviewRegistry {
public:
    virtual ~WebviewRegistry() = default;
    virtual core::Result<void> create_webview(ChildWebviewOptions options) = 0;
    virtual core::Result<void> close_webview(std::string_view label) = 0;
    virtual core::Result<void> set_bounds(std::string_view label, WebviewBounds bounds) = 0;
    virtual core::Result<WebviewBounds> bounds(std::string_view label) = 0;
    virtual core::Result<void> set_zoom(std::string_view label, double zoom) = 0;
    virtual core::Result<void> set_visible(std::string_view label, bool visible) = 0;
    virtual core::Result<void> navigate(std::string_view label, std::string_view url) = 0;
    virtual core::Result<void> set_user_agent(std::string_view label, std::string_view user_agent) = 0;
    virtual core::Result<std::string> url(std::string_view label) = 0;
    virtual core::Result<std::string> title(std::string_view label) = 0;
    virtual core::Result<std::optional<std::filesystem::path>> data_directory(std::string_view label) = 0;
    // Runs a script in the page; `done` gets the value it evaluates to (promises awaited), as JSON.
    virtual void evaluate_script(std::string_view label, std::string_view script,
        std::function<void(core::Result<core::JsonValue>)> done)
        = 0;
    virtual std::vector<std::string> labels() const = 0;

    // Told after each committed navigation and each title change of a child web view.
    virtual void set_navigation_observer(std::function<void(const WebviewNavigation&)> observer) = 0;
    // Asked when a child page opens a new window (window.open or target=_blank); the page opens
    // nothing itself.
    virtual void set_new_window_observer(
        std::function<void(std::string_view label, std::string_view url)> observer)
        = 0;
};

} // namespace zorva::shell
