// Full screen on a real window under a window manager, through the same commands the page calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/registry.h"
#include "system/system_commands.h"
#include "system/window_control.h"

namespace zorva::system::gui_testing {

// Opens a top-level window labelled `label` on the display, provides a WindowControl for it into
// `app`, runs `body` on the main loop once the window is mapped, then closes the window. Defined by
// the shell's GUI test support; weak here so that this test builds (and skips) before it exists.
__attribute__((weak)) void run_with_window(
    core::AppContext& app, std::string_view label, const std::function<void()>& body);

} // namespace zorva::system::gui_testing

namespace zorva::system {
namespace {

    std::string call(const core::CommandRegistry& registry, core::AppContext& app, std::string_view name,
        core::JsonValue arguments = core::JsonValue::object())
    {
        core::CommandRequest request { std::string(name), std::move(arguments), false, "main", "main" };
        std::string result = "no answer";
        registry.invoke(app, std::move(request),
            [&](core::Answer answer) { result = (answer.ok ? "ok " : "error ") + answer.body; });
        return result;
    }

    TEST(FullScreenWindow, TogglesAndSetsTheCallingWindow)
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        if (!gui_testing::run_with_window)
            GTEST_SKIP() << "the shell's window support is not linked in";
        core::AppContext app(core::AppPaths {});
        core::CommandRegistry registry;
        register_system_commands(registry);
        gui_testing::run_with_window(app, "main", [&] {
            EXPECT_EQ(call(registry, app, "window_is_fullscreen"), "ok false");
            EXPECT_EQ(call(registry, app, "window_toggle_fullscreen"), "ok true");
            EXPECT_EQ(call(registry, app, "window_is_fullscreen"), "ok true");
            EXPECT_EQ(call(registry, app, "window_toggle_fullscreen"), "ok false");
            EXPECT_EQ(call(registry, app, "window_set_fullscreen", { { "fullscreen", true } }), "ok null");
            // Setting the state the window already has changes nothing and succeeds.
            EXPECT_EQ(call(registry, app, "window_set_fullscreen", { { "fullscreen", true } }), "ok null");
            EXPECT_EQ(call(registry, app, "window_is_fullscreen"), "ok true");
            EXPECT_EQ(call(registry, app, "window_set_fullscreen", { { "fullscreen", false } }), "ok null");
            EXPECT_EQ(call(registry, app, "window_is_fullscreen"), "ok false");
        });
    }

} // namespace
} // namespace zorva::system
