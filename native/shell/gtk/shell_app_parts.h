#pragma once

// The shell's own records of its windows, web views and unanswered requests, shared by the files
// that make up ShellApp. Main loop only.

#include <climits>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"
#include "shell/gtk/shell_app.h"

namespace zorva::shell::gtk {

struct ShellApp::View {
    std::string label;
    std::string window_label;
    WebKitWebView* widget = nullptr; // owned by its container
    WebKitWebContext* own_context = nullptr;
    std::optional<std::filesystem::path> data_directory;
    WebviewBounds bounds;
    std::uint64_t generation = 0; // counts the page's loads: answers for an earlier page are dropped
    bool child = false;
};

struct ShellApp::Window {
    std::string label;
    GtkWindow* widget = nullptr; // null once destroyed
    GtkOverlay* overlay = nullptr;
    std::optional<Press> press;
    bool fullscreen = false;
    int x = INT32_MIN, y = INT32_MIN, width = -1, height = -1;
    guint close_timer = 0; // a close request waits for the page while this runs
    gint64 close_requested_at = 0; // monotonic microseconds of the pending request
    bool closing = false; // destroyed on the loop's next turn
};

struct ShellApp::Pending {
    WebKitURISchemeRequest* request = nullptr;
    std::string webview_label;
    std::uint64_t generation = 0;
    ~Pending()
    {
        if (request)
            g_object_unref(request);
    }
};

// Hides the view's shown tooltip until the pointer next moves in the view.
void hide_tooltip(WebKitWebView* widget);
void restore_tooltip(WebKitWebView* widget);

// A finished script's value read as JSON (jsc_value_to_string cuts at a lone surrogate; JSON keeps
// everything), or the failure's text when there is no value. Takes both the value and the error.
core::Result<core::JsonValue> script_result(JSCValue* value, GError* error);

} // namespace zorva::shell::gtk
