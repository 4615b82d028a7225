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
        { "a dialog opened over it under the resting pointer",
            "document.body.insertAdjacentHTML('beforeend', '<div id=\"over\" style=\"position:fixed;inset:0;background:#0008\"></div>');" },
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
        ASSERT_OK(gui->js("main", "document.getElementById('over')?.remove(); return true;"));
    }
}

TEST_F(Tooltips, ATooltipGoesWhenTheElementUnderThePointerGivesUpItsTitle)
{
    REQUIRE_SHELL();
    struct Case {
        const char* name;
        const char* on_click;
    };
    // The button's face is an inner element, as an icon is: the title is on the element around it.
    const Case cases[] = {
        { "its menu opens under it",
            "button.removeAttribute('title'); document.getElementById('entries').hidden = false;" },
        { "its title changes", "button.title = 'Hide uploads';" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_OK(gui->js("main", std::string(R"(
            document.getElementById('tooltip-case')?.remove();
            document.body.insertAdjacentHTML('beforeend', `<div id="tooltip-case"
                style="position:fixed;left:240px;top:160px;padding:20px;background:#fff">
                <button id="tipped" title="Insert" style="width:160px;height:40px"><span id="face">Insert</span></button>
                <div id="entries" hidden><button>Image</button></div></div>`);
            const button = document.getElementById('tipped');
            button.addEventListener('click', () => { )") + c.on_click + R"( });
            return true;)"));
        ASSERT_TRUE(hover_until_tooltip(*gui, "#face"));
        click();
        EXPECT_TRUE(gui->run_until([] { return !shown_tooltip(); }, std::chrono::seconds(10)));
        move_pointer({ 5, 5 });
    }
}

TEST_F(Tooltips, APressOrAKeyPutsTheTooltipAwayUntilThePointerMovesAgain)
{
    REQUIRE_SHELL();
    struct Case {
        const char* name;
        bool shown_first;
        void (*press)();
        int move_after;
    };
    // What the press opens lies over the element, without a title of its own (a dialog, a bar),
    // and the element keeps its title: only the press itself says the tooltip has had its time.
    const Case cases[] = {
        { "a click that opens a dialog over it", true, [] { click(); }, 0 },
        { "a key that opens it", true, [] { tap_key("Return"); }, 0 },
        { "a quick click, then a small move on the dialog", false, [] { click(); }, 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_OK(gui->js("main", R"js(
            document.getElementById('tooltip-case')?.remove();
            document.body.insertAdjacentHTML('beforeend', `<div id="tooltip-case"
                style="position:fixed;left:240px;top:160px;padding:20px;background:#fff">
                <button id="tipped" title="Will it rain? — Open stake" style="width:160px;height:40px">Will it rain?</button></div>`);
            const button = document.getElementById('tipped');
            button.addEventListener('click', () => {
                document.getElementById('tooltip-case').insertAdjacentHTML('beforeend',
                    '<div id="over" style="position:fixed;inset:0;background:rgba(0,0,0,0.7)"><input id="field"></div>');
                document.getElementById('field').focus();
            });
            button.focus();
            return true;)js"));
        auto centre = element_centre(*gui, "#tipped");
        ASSERT_TRUE(centre);
        if (c.shown_first)
            ASSERT_TRUE(hover_until_tooltip(*gui, "#tipped"));
        else {
            move_pointer(beside(*centre, -3, 0));
            move_pointer(*centre);
            ASSERT_OK(gui->js("main", "return new Promise((done) => setTimeout(() => done(true), 150));"));
        }
        c.press();
        if (c.move_after) {
            ASSERT_OK(gui->js("main", "return new Promise((done) => setTimeout(() => done(true), 100));"));
            move_pointer(beside(*centre, c.move_after, c.move_after));
        }
        EXPECT_TRUE(gui->run_until([] { return !shown_tooltip(); }, std::chrono::seconds(10)));
        // Resting on the dialog the press opened, the pointer brings back no tooltip of what is under it.
        ASSERT_OK(gui->js("main", "return new Promise((done) => setTimeout(() => done(true), 1000));"));
        EXPECT_FALSE(shown_tooltip().has_value());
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

// A title bar as the page draws one: the brand box and the ticker host as the main title bar marks
// them, a drag strip, and a window button; clicks on the button and the ticker entry are counted.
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
                <div id="brand-box" data-zorva-drag-region="deep" style="display:flex;align-items:center;padding:0 10px;user-select:none">
                  <span id="brand" style="color:#fff">ZORVA</span></div>
                <div id="ticker" data-zorva-drag-region="deep" style="display:flex;align-items:center;user-select:none">
                  <button id="entry" data-zorva-drag-region="deep" style="color:#fff;background:none;border:0">
                    <span id="entry-title">Big market</span> <span>42%</span></button>
                  <span id="separator" style="color:#fff;padding:0 8px">|</span></div>
                <div id="strip" data-zorva-drag-region style="flex:1"></div>
                <button id="maximise" title="Maximize" style="width:46px">M</button></div>`);
            window.clicks = 0;
            window.entryClicks = 0;
            document.getElementById('maximise').addEventListener('click', () => window.clicks++);
            document.getElementById('entry').addEventListener('click', () => window.entryClicks++);
            // Moves with no button held that reach the page: the pointer is the page's again.
            window.freeMoves = 0;
            window.addEventListener('mousemove', (event) => { if (event.buttons === 0) window.freeMoves++; }, true);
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

// Every part of the bar that is not a window button moves the window: the brand, the ticker's
// text, an entry's text and the gaps. A click on an entry is still the entry's click.
TEST_F(TitleBar, APressThatMovesAnywhereButOnTheButtonsDragsTheWindow)
{
    REQUIRE_SHELL();
    for (const char* start : { "#brand", "#entry-title", "#separator", "#strip" }) {
        SCOPED_TRACE(start);
        auto point = element_centre(*gui, start);
        ASSERT_TRUE(point);
        ScreenPoint origin = window_origin(*gui);
        move_pointer(*point);
        ASSERT_OK(gui->js("main", "return true;"));
        press_button();
        // In steps, as a hand moves, until the window follows: the page sees the move and asks
        // for the window's, and the window manager's move takes the steps after that.
        // However late the window manager takes the move over, the pointer keeps moving.
        int step = 0;
        EXPECT_TRUE(gui->run_until(
            [&] {
                ++step;
                move_pointer(beside(*point, 20 + 5 * (step % 2), 12 + 3 * (step % 2)));
                (void)gui->js("main", "return true;");
                ScreenPoint now = window_origin(*gui);
                return now.x != origin.x || now.y != origin.y;
            },
            std::chrono::seconds(30)));
        release_button();
        // The window manager lets the pointer go once it has seen the release: until then a new
        // press would be its own, not the page's.
        auto free_moves = [&] {
            auto moves = gui->js("main", "return window.freeMoves;");
            return moves.ok() && moves.value().is_number() ? moves.value().get<int>() : -1;
        };
        int before = free_moves();
        EXPECT_TRUE(gui->run_until([&] {
            ++step;
            move_pointer(beside(*point, 20 + 5 * (step % 2), 12 + 3 * (step % 2)));
            return free_moves() > before;
        }));
        auto selected = gui->js("main", "return String(window.getSelection());");
        ASSERT_OK(selected);
        EXPECT_EQ(selected.value(), "");
    }
    // Clicks stay clicks: the entry's and the window button's, and neither moves the window.
    ScreenPoint origin = window_origin(*gui);
    auto entry = element_centre(*gui, "#entry-title");
    ASSERT_TRUE(entry);
    move_pointer(*entry);
    click();
    EXPECT_TRUE(gui->run_until([&] {
        auto clicks = gui->js("main", "return window.entryClicks;");
        return clicks.ok() && clicks.value() == 1;
    }));
    auto button = element_centre(*gui, "#maximise");
    ASSERT_TRUE(button);
    move_pointer(*button);
    click();
    EXPECT_TRUE(clicked_once(*gui));
    EXPECT_EQ(window_origin(*gui).x, origin.x);
    EXPECT_EQ(window_origin(*gui).y, origin.y);
}

} // namespace
} // namespace zorva::tests
