/*
 * Runs JavaScript in the test shell's own page and compares the JSON that comes back with exact
 * values and error texts, so a case covers the bridge, the transport, the permission check and the
 * command registry together. Short scripts go through run, which records a failure when the script
 * fails; the two long ones call gui->js directly to pass a longer timeout. The tests share one
 * shell and one page. Scripts that replace window.fetch therefore put it back in a finally block,
 * and the echo counter is compared with its value at the start of the test.
 */
#include <gtest/gtest.h>

#include "gui/support/gui_shell.h"
#include "support/result_checks.h"

namespace zorva::tests {
namespace {

// Every row calls the bridge and reports {ok, value} so that resolve and reject are both seen.
constexpr const char* kCall = R"(
        try { return { ok: true, value: await window.__ZORVA__.invoke(%CMD%, %ARGS%) }; }
        catch (error) { return { ok: false, value: error }; })";

// Fills the two placeholders of kCall. The command is dumped as JSON, which gives a quoted and
// escaped JavaScript string, while args goes in verbatim as a JavaScript expression. That is why
// callers can write object literals with bare keys or new Uint8Array(...). For example,
// call("test_fail_command", "{}") yields invoke("test_fail_command", {}).
std::string call(const std::string& command, const std::string& args)
{
    std::string body = kCall;
    // The counts 5 and 6 are the lengths of the placeholders %CMD% and %ARGS%; renaming one means
    // changing its count too.
    body.replace(body.find("%CMD%"), 5, core::JsonValue(command).dump());
    body.replace(body.find("%ARGS%"), 6, args);
    return body;
}

TEST(ShellIpc, CommandsResolveWithTheirValueOrRejectWithThePlainText)
{
    REQUIRE_SHELL();
    struct Case {
        const char* command;
        const char* args;
        bool ok;
        core::JsonValue value;
    };
    // The args are raw strings, so their escapes are read by JavaScript and not by C++: the row
    // with 'a\\b' sends a, one backslash, b, which the ordinary C++ literal "a\\b" on the right
    // also spells. The ok flag keeps a command that resolves with false, as
    // plugin:window|is_decorated does, apart from one that rejects.
    const Case cases[] = {
        { "test_echo_command", R"({ text: 'héllo "there"' })", true, "héllo \"there\"" },
        // Texts with and without anything escaped in the answer arrive the same.
        { "test_echo_command", R"({ text: 'plain 😀' })", true, "plain 😀" },
        { "test_echo_command", R"({ text: '' })", true, "" },
        { "test_echo_command", R"({ text: 'a\\b' })", true, "a\\b" },
        { "test_echo_command", R"({ text: 'tab\tline\n\u0001' })", true, "tab\tline\n\u0001" },
        { "test_echo_command", R"({ text: '"' })", true, "\"" },
        { "test_async_echo", R"({ text: 'from the pool' })", true, "from the pool" },
        { "test_fail_command", "{}", false, "it failed on purpose" },
        { "test_echo_command", "{}", false,
            "invalid args `text` for command `test_echo_command`: command test_echo_command missing required "
            "key text" },
        // Not in the capability table: refused before the dispatcher could say "not found".
        { "Test_echo_command", "{}", false, "Command Test_echo_command not allowed by ACL" },
        { "plugin:window|set_title", "{}", false, "Command plugin:window|set_title not allowed by ACL" },
        { "plugin:window|is_decorated", "{ label: 'main' }", true, false },
        { "plugin:window|title", "{}", true, "ZORVA" },
    };
    for (const auto& c : cases) {
        // Names the command in any failure below. Several rows share test_echo_command, so the
        // printed value tells which of them failed.
        SCOPED_TRACE(c.command);
        auto answer = run(*gui, call(c.command, c.args));
        EXPECT_EQ(answer["ok"], c.ok);
        EXPECT_EQ(answer["value"], c.value);
    }
}

// Covers the case after the permission check has passed. The test shell copies its grants from the
// table's config_get_storage_path entry, so that entry exists, yet the shell's registry holds only
// the test_ commands. The rejection therefore has the "not found" text and not the ACL one.
TEST(ShellIpc, GrantedButUnknownCommandIsNotFound)
{
    REQUIRE_SHELL();
    // Granted by the table, but nothing in this test registers it.
    auto answer = run(*gui, call("config_get_storage_path", "{}"));
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["value"], "Command config_get_storage_path not found");
}

TEST(ShellIpc, ARequestWithABadInvokeKeyIsDroppedUnanswered)
{
    REQUIRE_SHELL();
    // The counter belongs to the shared shell and keeps growing across tests, so only the
    // difference means anything.
    int before = gui->echo_calls;
    ::testing::internal::CaptureStderr();
    // Calls fetch directly, without the bridge, to send a key of its own. Both outcomes of the
    // fetch are turned into a string, so a refusal would show as 'failed' and a reply as
    // 'answered'; only a request still pending after 1500 ms gives 'no answer'.
    auto answer = run(*gui, R"(
            const request = fetch('ipc://localhost/test_echo_command', { method: 'POST',
                headers: { 'Content-Type': 'application/json', 'Zorva-Invoke-Key': 'not-the-key' },
                body: JSON.stringify({ text: 'x' }) }).then(() => 'answered', () => 'failed');
            const timeout = new Promise((resolve) => setTimeout(() => resolve('no answer'), 1500));
            return await Promise.race([request, timeout]);)");
    // Read after run has returned, so whatever was logged while the page waited out its 1500 ms is
    // in the captured text.
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, "no answer");
    // An unchanged count shows that the handler did not run, which the missing answer alone would
    // not prove.
    EXPECT_EQ(gui->echo_calls, before);
    EXPECT_NE(log.find("invoke key does not match"), std::string::npos) << log;
}

TEST(ShellIpc, BytesBodiesReachTheDispatcherAsABytesPayload)
{
    REQUIRE_SHELL();
    // A typed array in place of an arguments object is sent as bytes. The command still looks for
    // the key text, and the rejection names the bytes payload as the reason instead of calling the
    // key missing.
    auto answer = run(*gui, call("test_echo_command", "new Uint8Array([1, 2, 3])"));
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["value"],
        "invalid args `text` for command `test_echo_command`: command test_echo_command "
        "expected a value for key text but the IPC call used a bytes payload");
}

// Every body is exactly what JSON.stringify makes of the arguments, whatever their texts hold.
TEST(ShellIpc, TheRequestBodyIsTheArgumentsAsJsonStringifyWritesThem)
{
    REQUIRE_SHELL();
    // The replaced fetch records init.body and resolves at once with a null answer marked ok, so
    // invoke completes without the request reaching the shell. The cases cover what JSON.stringify
    // treats specially: -0 becomes 0, NaN becomes null, undefined is dropped from an object but
    // becomes null in an array, a lone surrogate is written as an escape, and the key 1 moves
    // ahead of the text keys. A body that differs is returned in place of 'same', so the failure
    // prints it.
    auto answer = run(*gui, R"(
            const cases = [
              {},
              { text: 'plain', n: 1.5, neg: -0, big: 1e21, t: true, f: false, z: null, nan: NaN },
              { u: undefined, fn: () => 1, sym: Symbol('s'), nested: { a: [1, 'b', null, undefined] }, date: new Date(0) },
              { quote: 'a"b', back: 'a\\b', control: '\u0001\n', lone: '\ud800', pair: '😀', sep: '\u2028', latin: 'héllo' },
              Object.assign(Object.create(null), { k: 'v' }),
              { 'key "with" quote': 'v', 'ключ': 'значение', 1: 'one' },
              { toJSON() { return { replaced: true }; } },
              [1, 'two'],
              new (class { constructor() { this.a = 'x'; } })(),
            ];
            const realFetch = window.fetch;
            const bodies = [];
            window.fetch = (url, init) => {
              bodies.push(init.body);
              return Promise.resolve(new Response('null', { headers: { 'Zorva-Response': 'ok', 'Content-Type': 'application/json' } }));
            };
            try {
              for (const args of cases) await window.__ZORVA__.invoke('test_echo_command', args);
            } finally {
              window.fetch = realFetch;
            }
            return cases.map((args, i) => bodies[i] === JSON.stringify(args) ? 'same' : bodies[i]);)");
    EXPECT_EQ(answer, core::JsonValue::array({ "same", "same", "same", "same", "same", "same", "same", "same", "same" }));
}

// The shell reads a body of unknown length into a buffer that starts at 64 KiB and doubles: bodies
// just below, at and above those sizes (a JSON body is the text and 11 bytes), one whose two- and
// four-byte characters straddle them, and an empty text arrive whole; a body one byte above the
// limit is refused, not cut.
TEST(ShellIpc, BodiesAroundTheReadersBufferSizesArriveWholeAndOneAboveTheLimitIsRefused)
{
    REQUIRE_SHELL();
    // The 11 bytes are {"text":""}, so a text of 65536 - 11 characters makes a body of exactly
    // 65536 bytes. The mixed text has 6 bytes per pair and starts at byte 9: the 65536 boundary
    // falls inside an é and the 131072 boundary inside an emoji. The refused text has 67108864 -
    // 10 characters, which makes a body of 67108865 bytes. A text that comes back different is
    // reported by its length, which shows where it was cut.
    auto result = gui->js("main", R"(
            const lengths = [0, 65535 - 11, 65536 - 11, 65537 - 11, 131072 - 11, 131073 - 11, 1048576 + 11];
            const texts = lengths.map((n) => 'ab'.repeat(n).slice(0, n)).concat(['é😀'.repeat(30000)]);
            const arrived = [];
            for (const text of texts) {
              const value = await window.__ZORVA__.invoke('test_echo_command', { text });
              arrived.push(value === text ? 'whole' : value.length);
            }
            let refusal = 'answered';
            try {
              await window.__ZORVA__.invoke('test_echo_command', { text: 'a'.repeat(64 * 1024 * 1024 - 10) });
            } catch (error) {
              refusal = error;
            }
            return { arrived, refusal };)",
        std::chrono::minutes(2));
    // Leaves the test on failure, because the lines below read the value of the result.
    ASSERT_OK(result);
    EXPECT_EQ(result.value()["arrived"],
        core::JsonValue::array({ "whole", "whole", "whole", "whole", "whole", "whole", "whole", "whole" }));
    EXPECT_EQ(result.value()["refusal"],
        "the request to `test_echo_command` is larger than the limit of 67108864 bytes");
}

// When the scheme cannot be reached, the message channel carries the call and the answer comes back
// through the callback ids: the same values and texts as on the scheme.
TEST(ShellIpc, TheMessageChannelCarriesACallWhenTheSchemeFails)
{
    REQUIRE_SHELL();
    // Rejecting from fetch imitates an unreachable scheme. settle turns both outcomes into {ok,
    // value}, so a rejected call does not end the script and the three answers come back in one
    // array, in call order. The finally block matters because later tests use the same page.
    auto answer = run(*gui, R"(
            const realFetch = window.fetch;
            window.fetch = () => Promise.reject(new TypeError('Load failed'));
            const settle = (promise) => promise.then((value) => ({ ok: true, value }), (value) => ({ ok: false, value }));
            try {
              return [await settle(window.__ZORVA__.invoke('test_echo_command', { text: 'by message' })),
                      await settle(window.__ZORVA__.invoke('test_fail_command', {})),
                      await settle(window.__ZORVA__.invoke('test_echo_command', {}))];
            } finally {
              window.fetch = realFetch;
            })");
    EXPECT_EQ(answer,
        core::JsonValue::array({ { { "ok", true }, { "value", "by message" } },
            { { "ok", false }, { "value", "it failed on purpose" } },
            { { "ok", false },
                { "value",
                    "invalid args `text` for command `test_echo_command`: command test_echo_command missing required "
                    "key text" } } }));
}

TEST(ShellIpc, TwentyThousandSequentialCommandsComplete)
{
    REQUIRE_SHELL();
    // Each call is awaited before the next starts, so this measures endurance and not parallel
    // load. Five minutes for 20000 calls allows 15 ms per call on average. The index ends at
    // 19999, hence the expected n19999.
    auto result = gui->js("main", R"(
            let last = null;
            for (let i = 0; i < 20000; i++) last = await window.__ZORVA__.invoke('test_echo_command', { text: 'n' + i });
            return last;)",
        std::chrono::minutes(5));
    ASSERT_OK(result);
    EXPECT_EQ(result.value(), "n19999");
}

TEST(ShellIpc, TheInjectedBridgeIsFrozenAndCarriesTheLabels)
{
    REQUIRE_SHELL();
    // Assigning to a read-only property throws in strict mode and is ignored otherwise; the try
    // block accepts both, and the identity check decides. The asset path is encoded as a single
    // component, so / becomes %2F and the space %20. The last field looks for the text "key" in
    // whatever JSON.stringify can see of the bridge, which leaves out functions.
    auto answer = run(*gui, R"(
            const bridge = window.__ZORVA__;
            try { window.__ZORVA__ = null; } catch (e) {}
            return { same: window.__ZORVA__ === bridge, frozen: Object.isFrozen(bridge), labels: bridge.metadata,
                     asset: bridge.convertFileSrc('/tmp/a b.png'), key: JSON.stringify(bridge).includes('key') };)");
    EXPECT_EQ(answer["same"], true);
    EXPECT_EQ(answer["frozen"], true);
    EXPECT_EQ(answer["labels"], (core::JsonValue { { "windowLabel", "main" }, { "webviewLabel", "main" } }));
    EXPECT_EQ(answer["asset"], "asset://localhost/%2Ftmp%2Fa%20b.png");
    EXPECT_EQ(answer["key"], false);
}

} // namespace
} // namespace zorva::tests
