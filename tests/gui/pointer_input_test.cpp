#include <gtest/gtest.h>

#include "gui/support/gui_shell.h"
#include "gui/support/pointer.h"
#include "support/result_checks.h"

namespace zorva::tests {
namespace {

// A few pixels off a point: a move from there onto it is a move over the element.
ScreenPoint beside(ScreenPoint point, int dx, int dy)
{
    return { point.x + dx, point.y + dy };
}

// The pointer rests on the element until the engine's tooltip for its `title` shows.
bool hover_until_tooltip(GuiShell& gui, const std::string& selector)
{
    auto centre = element_centre(gui, selector);
    if (!centre)
        return false;
    move_pointer(beside(*centre, -3, 0));
    move_pointer(*centre);
    return gui.run_until([] { return shown_tooltip().has_value(); }, std::chrono::seconds(20));
}

class Tooltips : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (GuiShell* gui = GuiShell::get())
            (void)gui->js("main", "document.getElementById('tooltip-case')?.remove(); return true;");
    }
};

TEST_F(Tooltips, ATooltipGoesWhenTheElementUnderThePointerLeavesThePage)
{
    REQUIRE_SHELL();
    struct Case {
        const char* name;
        const char* change;
    };
    const Case cases[] = {
        { "the element itself", "document.getElementById('tipped').remove();" },
        { "the dialog holding it", "document.getElementById('tooltip-case').remove();" },
        { "the screen replaced",
            "document.getElementById('tooltip-case').replaceChildren(document.createElement('p'));" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_OK(gui->js("main", R"(
            document.getElementById('tooltip-case')?.remove();
            document.body.insertAdjacentHTML('beforeend', `<div id="tooltip-case"
                style="position:fixed;left:240px;top:160px;padding:20px;background:#fff">
                <button id="tipped" title="Place bet: 400" style="width:160px;height:40px">Place bet</button>
                <span id="other">other</span></div>`);
            return true;)"));
        ASSERT_TRUE(hover_until_tooltip(*gui, "#tipped"));
        // A change elsewhere leaves the tooltip of the element still under the pointer.
        ASSERT_OK(gui->js("main", "document.getElementById('other').textContent = 'changed'; return true;"));
        ASSERT_OK(gui->js("main", "return true;"));
        EXPECT_TRUE(shown_tooltip().has_value());

        ASSERT_OK(gui->js("main", std::string(c.change) + " return true;"));
        EXPECT_TRUE(gui->run_until([] { return !shown_tooltip(); }, std::chrono::seconds(10)));
        move_pointer({ 5, 5 });
    }
}

// The window's place on the screen, as the server knows it.
ScreenPoint window_origin(GuiShell& gui)
{
    ScreenPoint origin;
    gdk_window_get_origin(
        gtk_widget_get_window(GTK_WIDGET(gui.shell().window("main"))), &origin.x, &origin.y);
    return origin;
}

// A title bar as the page draws one: a drag strip and a window button whose clicks are counted.
class TitleBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        GuiShell* gui = GuiShell::get();
        if (!gui)
            GTEST_SKIP() << "no display: run under xvfb-run";
        ASSERT_OK(gui->js("main", R"(
            document.body.insertAdjacentHTML('beforeend', `<div id="title-bar"
                style="position:fixed;left:100px;top:100px;width:500px;height:36px;display:flex;background:#333">
                <div id="strip" data-zorva-drag-region style="flex:1"></div>
                <button id="maximise" title="Maximize" style="width:46px">M</button></div>`);
            window.clicks = 0;
            document.getElementById('maximise').addEventListener('click', () => window.clicks++);
            // The commands the page's scripts sent, once answered.
            window.realFetch = window.realFetch || window.fetch;
            window.answeredCalls = [];
            window.fetch = (url, init) => {
                const call = window.realFetch(url, init);
                const done = () => window.answeredCalls.push(decodeURIComponent(String(url).replace('ipc://localhost/', '')));
                call.then(done, done);
                return call;
            };
            return true;)"));
    }
    void TearDown() override
    {
        if (GuiShell* gui = GuiShell::get())
            (void)gui->js("main", R"(
                document.getElementById('title-bar')?.remove();
                window.fetch = window.realFetch;
                return true;)");
    }
    bool clicked_once(GuiShell& gui)
    {
        return gui.run_until(
            [&] {
                auto clicks = gui.js("main", "return window.clicks;");
                return clicks.ok() && clicks.value() == 1;
            },
            std::chrono::seconds(10));
    }
};

// Under load the page's call to move the window can reach the shell after the button is up again.
// Here the press, the move and the release all reach the server before the shell runs, so the
// call always comes late: no move may start then, or the window manager's grab would take the
// next press.
TEST_F(TitleBar, AMoveAskedForAfterTheReleaseDoesNotTakeTheNextClick)
{
    REQUIRE_SHELL();
    auto strip = element_centre(*gui, "#strip");
    auto button = element_centre(*gui, "#maximise");
    ASSERT_TRUE(strip && button);
    ScreenPoint origin = window_origin(*gui);
    move_pointer(*strip);
    ASSERT_OK(gui->js("main", "return true;"));
    press_button();
    move_pointer(beside(*strip, 12, 0));
    release_button();
    ASSERT_TRUE(gui->run_until([&] {
        auto calls = gui->js("main", "return window.answeredCalls.join(',');");
        return calls.ok() && calls.value() == "plugin:window|start_dragging";
    }));
    move_pointer(*button);
    click();
    EXPECT_TRUE(clicked_once(*gui));
    EXPECT_EQ(window_origin(*gui).x, origin.x);
}

} // namespace
} // namespace zorva::tests
