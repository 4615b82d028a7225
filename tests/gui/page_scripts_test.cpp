/*
 * Checks which bridge commands the page's drag and link handling sends for synthetic mouse events.
 * Each test runs one script in the main page, with the recorder's text put in front so that the
 * test's own code can use calls, settle and realFetch. The script adds its elements, dispatches
 * events, waits for the calls and joins them into strings, which come back as one JSON object to
 * compare with the expected ones. The recorder replaces the page's own fetch, so each script puts
 * realFetch back before it returns.
 */
#include <gtest/gtest.h>

#include "gui/support/gui_shell.h"
#include "support/result_checks.h"

namespace zorva::tests {
namespace {

// The page scripts call the bridge, which calls the page's fetch: a stand-in fetch records the
// command names and answers null, so nothing is really dragged or opened.
constexpr const char* kRecorder = R"(
        const calls = [];
        const realFetch = window.fetch;
        window.fetch = (url, init) => {
            calls.push({ command: decodeURIComponent(String(url).replace('ipc://localhost/', '')), args: JSON.parse(init.body) });
            return Promise.resolve(new Response('null', { headers: { 'Zorva-Response': 'ok', 'Content-Type': 'application/json' } }));
        };
        const settle = () => new Promise((resolve) => setTimeout(resolve, 50));
    )";

// The expected results fix these rules: an empty or "true" value covers the marked element alone,
// "deep" also covers its descendants, and a nested "false" takes its part out again. A button
// inside a deep region stays a button unless it carries the attribute itself.
TEST(PageScripts, DragRegionsFollowTheAttributeRules)
{
    GuiShell* gui = GuiShell::get();
    if (!gui)
        GTEST_SKIP() << "no display: run under xvfb-run";
    // The array is emptied through its length because the recorder's fetch pushes to that same
    // array. The init given to press changes only the mousedown: in the secondary case the
    // mousemove still reports buttons 1, so the press with button 2 alone must rule out the drag.
    // The calls are not emptied between still and double, so a late command from the first would
    // also show in the second's string.
    auto result = gui->js("main", std::string(kRecorder) + R"(
            document.body.insertAdjacentHTML('beforeend', `
              <div id="own" data-zorva-drag-region><span id="own-child">t</span></div>
              <div id="deep" data-zorva-drag-region="deep"><span id="deep-child">t</span><button id="deep-button">b</button>
                <div data-zorva-drag-region="false"><span id="blocked">t</span></div>
                <button id="marked-button" data-zorva-drag-region="true">m</button></div>
              <div id="plain">p</div>`);
            const send = (id, type, init) =>
              document.getElementById(id).dispatchEvent(new MouseEvent(type, Object.assign({ bubbles: true, button: 0, screenX: 100, screenY: 100 }, init)));
            const commands = async () => {
              await settle();
              return calls.map((call) => call.command).join(',');
            };
            // A press, then the pointer moved by 10 pixels with the button held.
            const press = async (id, init = {}) => {
              calls.length = 0;
              send(id, 'mousedown', Object.assign({ detail: 1, buttons: 1 }, init));
              send(id, 'mousemove', { buttons: 1, screenX: 110, screenY: 100 });
              return commands();
            };
            const out = {};
            for (const id of ['own', 'own-child', 'deep', 'deep-child', 'deep-button', 'blocked', 'marked-button', 'plain'])
              out[id] = await press(id);
            out.secondary = await press('own', { button: 2, buttons: 2 });
            // A press alone, or a press with the pointer still, does not start the move.
            calls.length = 0;
            send('own', 'mousedown', { detail: 1, buttons: 1 });
            send('own', 'mousemove', { buttons: 1, screenX: 101, screenY: 101 });
            out.still = await commands();
            // A double press: released, pressed again; the second press maximises, no move.
            send('own', 'mouseup', { detail: 1 });
            send('own', 'mousedown', { detail: 2, buttons: 1 });
            send('own', 'mouseup', { detail: 2 });
            send('own', 'mousemove', { buttons: 0, screenX: 120, screenY: 100 });
            out.double = await commands();
            // On a control marked as a region a double press is two clicks, not a maximise.
            calls.length = 0;
            send('marked-button', 'mousedown', { detail: 1, buttons: 1 });
            send('marked-button', 'mouseup', { detail: 1 });
            send('marked-button', 'mousedown', { detail: 2, buttons: 1 });
            send('marked-button', 'mouseup', { detail: 2 });
            out['marked-double'] = await commands();
            // A move after the button was released starts nothing.
            calls.length = 0;
            send('own', 'mousedown', { detail: 1, buttons: 1 });
            send('own', 'mouseup', { detail: 1 });
            send('own', 'mousemove', { buttons: 0, screenX: 120, screenY: 100 });
            out.released = await commands();
            window.fetch = realFetch;
            return out;)");
    ASSERT_OK(result);
    const core::JsonValue& out = result.value();
    struct Case {
        const char* element;
        const char* calls;
    };
    // The first eight names are ids of pressed elements, the others are gestures on own or
    // marked-button. Commands are joined with commas, so a drag started twice would give its name
    // twice and fail, and an empty string means that nothing was sent.
    const Case cases[] = {
        { "own", "plugin:window|start_dragging" },
        { "own-child", "" }, // "" and "true" make a region of the element alone
        { "deep", "plugin:window|start_dragging" },
        { "deep-child", "plugin:window|start_dragging" },
        { "deep-button", "" },
        { "blocked", "" },
        { "marked-button", "plugin:window|start_dragging" },
        { "plain", "" },
        { "secondary", "" },
        { "still", "" },
        { "double", "plugin:window|internal_toggle_maximize" },
        { "marked-double", "" },
        { "released", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        EXPECT_EQ(out[c.element], c.calls);
    }
}

// In these cases a link reaches the opener when a new window is asked for, by target or by Ctrl,
// and its address is https, http or tel.
TEST(PageScripts, LinksForANewWindowGoToTheOpener)
{
    GuiShell* gui = GuiShell::get();
    if (!gui)
        GTEST_SKIP() << "no display: run under xvfb-run";
    // The first click lands on the span inside the link, so the handler must find the link from a
    // child. The guard can be removed right after the dispatch because dispatchEvent runs the
    // listeners before it returns. Without it the plain http link could navigate the page away
    // under the running script.
    auto result = gui->js("main", std::string(kRecorder) + R"(
            document.body.insertAdjacentHTML('beforeend', `
              <a id="blank-https" target="_blank" href="https://example.org/page"><span id="inner">x</span></a>
              <a id="blank-file" target="_blank" href="file:///etc/hosts">f</a>
              <a id="same-http" href="http://example.org/">h</a>
              <a id="blank-tel" target="_blank" href="tel:123">t</a>`);
            // Navigation is cancelled by the opener; anything it lets through is cancelled here.
            const guard = (event) => { if (!event.defaultPrevented) { event.preventDefault(); event.guarded = true; } };
            const click = async (id, init = {}) => {
              calls.length = 0;
              const event = new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true, button: 0 }, init));
              window.addEventListener('click', guard);
              document.getElementById(id).dispatchEvent(event);
              window.removeEventListener('click', guard);
              await settle();
              return calls.map((call) => call.command + ' ' + call.args.url).join(',');
            };
            const out = {
              blankHttps: await click('inner'),
              blankFile: await click('blank-file'),
              sameHttp: await click('same-http'),
              ctrlHttp: await click('same-http', { ctrlKey: true }),
              altBlank: await click('blank-https', { altKey: true }),
              tel: await click('blank-tel'),
            };
            window.fetch = realFetch;
            return out;)");
    ASSERT_OK(result);
    const core::JsonValue& out = result.value();
    // The string is the command, a space and the url argument taken from the request body.
    EXPECT_EQ(out["blankHttps"], "plugin:opener|open_url https://example.org/page");
    EXPECT_EQ(out["blankFile"], "");
    // This is the same link as in the ctrlHttp case, so only the held Ctrl makes the difference.
    EXPECT_EQ(out["sameHttp"], "");
    EXPECT_EQ(out["ctrlHttp"], "plugin:opener|open_url http://example.org/");
    // Alt keeps the opener out of it, though the same link without Alt is opened in the first
    // case.
    EXPECT_EQ(out["altBlank"], "");
    EXPECT_EQ(out["tel"], "plugin:opener|open_url tel:123");
}

} // namespace
} // namespace zorva::tests
