#pragma once

// What a child web view is made from and what it reports, for the shell's webview plug-in.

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

} // namespace zorva::shell
