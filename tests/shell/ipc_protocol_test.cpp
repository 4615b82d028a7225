#include "shell/ipc_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/json.h"
#include "shell/invoke_key.h"
#include "support/result_checks.h"

namespace zorva::shell {
namespace {

config::SchemeRequest post(std::string url, std::vector<std::pair<std::string, std::string>> headers)
{
    return { "POST", std::move(url), std::move(headers) };
}

// A fetch is answered by its own response: callback ids in its headers are not read, so no answer
// of a fetch also runs as a page script.
TEST(IpcRequest, ReadsTheCommandKeyAndArgumentsAndNoCallbackIds)
{
    // The command is percent-encoded in the path: %3A stands for a colon and %7C for a bar. The
    // callback headers are sent on purpose, to show that they leave both ids unset and the answer
    // script empty.
    auto parsed = parse_ipc_request(post("ipc://localhost/plugin%3Awindow%7Cminimize",
                                        { { "content-type", "application/json" }, { "Zorva-Invoke-Key", "k" },
                                            { "Zorva-Callback", "12" }, { "Zorva-Error", "13" } }),
        R"({"label":"main"})");
    ASSERT_OK(parsed);
    const IpcRequest& request = parsed.value();
    EXPECT_EQ(request.command, "plugin:window|minimize");
    EXPECT_EQ(request.invoke_key, "k");
    EXPECT_FALSE(request.callback);
    EXPECT_FALSE(request.error);
    EXPECT_EQ(answer_script(request, core::Answer::failure("x")), "");
    EXPECT_FALSE(request.bytes_payload);
    EXPECT_EQ(request.arguments, (core::JsonValue { { "label", "main" } }));
}

TEST(IpcRequest, ThePreflightAdmitsOnlyTheHeadersTheBridgeSends)
{
    auto answer = preflight_answer();
    EXPECT_EQ(answer.status, 204);
    auto allowed = std::find_if(answer.headers.begin(), answer.headers.end(),
        [](const auto& header) { return header.first == "Access-Control-Allow-Headers"; });
    ASSERT_NE(allowed, answer.headers.end());
    // Compared as a whole, so admitting another header, such as one for callback ids, fails the
    // test.
    EXPECT_EQ(allowed->second, "Content-Type, Zorva-Invoke-Key");
}

TEST(IpcRequest, BodyFormsAndFailures)
{
    struct Case {
        const char* name;
        std::string url;
        std::string content_type;
        std::string body;
        bool ok;
        bool bytes;
        std::string error_start;
    };
    // The content type is compared without regard to case or parameters. JSON, or no type at all,
    // is parsed, and an empty body is accepted; the other types listed keep the body as raw bytes.
    // Faults in the address are refused too: another host, no command, or a cut escape such as
    // a%2.
    const Case cases[] = {
        { "empty json body is an empty object", "ipc://localhost/a_command", "application/json", "", true,
            false, "" },
        { "no content type reads as json", "ipc://localhost/a_command", "", "{}", true, false, "" },
        { "json with charset", "ipc://localhost/a_command", "Application/JSON; charset=utf-8", "[1]", true,
            false, "" },
        { "octet stream is bytes", "ipc://localhost/a_command", "application/octet-stream",
            std::string("\0\x01\xff", 3), true, true, "" },
        { "text is bytes too", "ipc://localhost/a_command", "text/plain", "abc", true, true, "" },
        { "bad json answers the reader's text", "ipc://localhost/a_command", "application/json", "{", false,
            false, "EOF while parsing" },
        { "query and fragment are ignored", "ipc://localhost/a_command?x=1#y", "", "", true, false, "" },
        { "other host", "ipc://elsewhere/a_command", "", "", false, false, "not an IPC address" },
        { "no command", "ipc://localhost/", "", "", false, false, "the IPC address names no command" },
        { "bad escape", "ipc://localhost/a%2", "", "", false, false, "invalid percent escape" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> headers;
        if (!c.content_type.empty())
            headers.emplace_back("Content-Type", c.content_type);
        auto parsed = parse_ipc_request(post(c.url, headers), c.body);
        ASSERT_EQ(parsed.ok(), c.ok) << (parsed.ok() ? "" : parsed.error().text);
        if (!c.ok) {
            EXPECT_EQ(parsed.error().text.rfind(c.error_start, 0), 0u) << parsed.error().text;
            continue;
        }
        EXPECT_EQ(parsed.value().command, "a_command");
        EXPECT_EQ(parsed.value().bytes_payload, c.bytes);
        if (c.bytes) {
            EXPECT_EQ(parsed.value().bytes, c.body);
        }
    }
}

TEST(IpcRequest, ABodyAboveTheLimitIsRefusedBeforeParsing)
{
    // A JSON string exactly as long as the limit reads; one byte more is refused, as JSON or as bytes.
    std::string at_limit = "\"" + std::string(kMaxRequestBody - 2, 'a') + "\"";
    // The limit minus 2 letters plus two quotes is exactly the limit; one more letter is one byte
    // over. Both texts are valid JSON, so only the size can cause the refusal.
    std::string above = "\"" + std::string(kMaxRequestBody - 1, 'a') + "\"";
    for (const char* type : { "application/json", "application/octet-stream" }) {
        SCOPED_TRACE(type);
        auto request = post("ipc://localhost/config_set_username", { { "Content-Type", type } });
        EXPECT_OK(parse_ipc_request(request, at_limit));
        // The message names the command, so the address is read before the size is judged. The
        // figure 67108864 is 64 times 1024 times 1024.
        auto refused = parse_ipc_request(request, above);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().text,
            "the request to `config_set_username` is larger than the limit of 67108864 bytes");
    }
}

TEST(IpcRequest, TheKeyHeaderIsComparedWhole)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        bool admitted;
    };
    // Header names ignore case but the value does not, and it has to match in full: neither the-ke
    // nor the-key- is admitted for the-key.
    const Case cases[] = {
        { "the key", { { "Zorva-Invoke-Key", "the-key" } }, true },
        { "header names ignore case", { { "zorva-invoke-key", "the-key" } }, true },
        { "no header", {}, false },
        { "empty", { { "Zorva-Invoke-Key", "" } }, false },
        { "a prefix", { { "Zorva-Invoke-Key", "the-ke" } }, false },
        { "longer", { { "Zorva-Invoke-Key", "the-key-" } }, false },
        { "other case", { { "Zorva-Invoke-Key", "THE-KEY" } }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(carries_invoke_key(post("ipc://localhost/a_command", c.headers), "the-key"), c.admitted);
    }
}

TEST(IpcMessage, ReadsWhatTheBridgePostsWhenTheSchemeIsUnavailable)
{
    struct Case {
        const char* name;
        std::string message;
        bool read;
        core::JsonValue arguments;
        std::string bytes;
    };
    // A message is read only if it is a JSON object with the right key; otherwise the result is
    // empty. Arguments and callback ids may be missing. An array counts as bytes only with the
    // flag set: without it, [1] stays JSON.
    const Case cases[] = {
        { "json arguments", R"({"cmd":"a_command","args":{"text":"x"},"key":"k","callback":3,"error":4})", true,
            { { "text", "x" } }, "" },
        { "no arguments read as an empty object", R"({"cmd":"a_command","key":"k","callback":3,"error":4})",
            true, core::JsonValue::object(), "" },
        // Bytes travel as numbers; a value that is not a byte counts as 0, a large one keeps its low byte.
        { "bytes", R"({"cmd":"a_command","args":[1,255,256,"x"],"bytes":true,"key":"k","callback":3,"error":4})",
            true, core::JsonValue(), std::string("\x01\xff\x00\x00", 4) },
        { "an array without the bytes flag is json", R"({"cmd":"a_command","args":[1],"key":"k"})", true,
            core::JsonValue::array({ 1 }), "" },
        { "wrong key", R"({"cmd":"a_command","args":{},"key":"other","callback":3})", false, {}, "" },
        { "no key", R"({"cmd":"a_command","args":{}})", false, {}, "" },
        { "not an object", R"(["a_command"])", false, {}, "" },
        { "not json", R"({"cmd":)", false, {}, "" },
    };
    ::testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = parse_ipc_message(c.message, "k");
        ASSERT_EQ(request.has_value(), c.read);
        if (!c.read)
            continue;
        EXPECT_EQ(request->command, "a_command");
        EXPECT_EQ(request->bytes_payload, !c.bytes.empty());
        EXPECT_EQ(request->bytes, c.bytes);
        if (c.bytes.empty()) {
            EXPECT_EQ(request->arguments, c.arguments);
        }
    }
    std::string log = ::testing::internal::GetCapturedStderr();
    // A refused key leaves a line on standard error, which is why the output was captured before
    // the loop.
    EXPECT_NE(log.find("invoke key does not match"), std::string::npos) << log;

    auto ids = parse_ipc_message(R"({"cmd":"a_command","key":"k","callback":3,"error":-4})", "k");
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->callback, 3u);
    EXPECT_FALSE(ids->error); // not an id the bridge could have made
}

TEST(IpcMessage, AMessageAboveTheLimitIsDroppedUnparsed)
{
    std::string text(kMaxRequestBody - 40, 'a');
    std::string at_limit = R"({"cmd":"c","key":"k","args":")" + text + R"("})";
    // The fixed parts take 31 characters, so with 40 held back the message is 9 short of the
    // limit. The letters are added two places before the end, inside the string and ahead of its
    // closing quote and brace.
    at_limit.insert(at_limit.size() - 2, kMaxRequestBody - at_limit.size(), 'a');
    ASSERT_EQ(at_limit.size(), kMaxRequestBody);
    EXPECT_TRUE(parse_ipc_message(at_limit, "k"));
    std::string above = at_limit;
    above.insert(above.size() - 2, "a");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(parse_ipc_message(above, "k"));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("larger than the limit"), std::string::npos) << log;
}

TEST(PercentCoding, RoundTripsCommandNames)
{
    // The percent sign has to be encoded as well: left bare at the end of the third name, it would
    // read as a cut escape.
    for (std::string name : { "plugin:http|fetch_send", "config_get_storage_path", "ü space/slash%" }) {
        SCOPED_TRACE(name);
        auto decoded = percent_decode(percent_encode(name));
        ASSERT_OK(decoded);
        EXPECT_EQ(decoded.value(), name);
    }
    EXPECT_EQ(percent_encode("plugin:window|minimize"), "plugin%3Awindow%7Cminimize");
}

TEST(AnswerEncoding, MarksSuccessOrErrorAndLetsTheAppOriginReadIt)
{
    struct Case {
        core::Answer answer;
        const char* marker;
        const char* type;
        std::string body;
    };
    // Success text is already JSON and passes unchanged, a failure text is quoted into a JSON
    // string, and bytes keep their NUL.
    const Case cases[] = {
        { core::Answer::success("{\"a\":1}"), "ok", "application/json", "{\"a\":1}" },
        { core::Answer::failure("Command x not found"), "error", "application/json", "\"Command x not found\"" },
        { core::Answer::bytes(std::string("\0\x01", 2)), "ok", "application/octet-stream",
            std::string("\0\x01", 2) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker + std::string(" ") + c.type);
        auto response = encode_answer(core::Answer(c.answer));
        // A failed command still answers status 200; the page tells the two apart by the
        // Zorva-Response header.
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.header("Zorva-Response"), c.marker);
        EXPECT_EQ(response.header("Content-Type"), c.type);
        EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "app://localhost");
        // The page's origin differs from the ipc address, so the browser hides a custom header
        // from it unless the header is listed here.
        EXPECT_EQ(response.header("Access-Control-Expose-Headers"), "Zorva-Response");
        EXPECT_EQ(response.body_bytes(), c.body);
    }
}

TEST(AnswerEncoding, TheFallbackChannelCallsTheMatchingCallback)
{
    IpcRequest request;
    request.callback = 7;
    request.error = 8;
    // Success goes to id 7 and failure to id 8. The script first tests that the bridge object
    // exists, so in a page without it nothing is called.
    EXPECT_EQ(answer_script(request, core::Answer::success("[1]")),
        "window.__ZORVA__&&window.__ZORVA__.__callback(7,[1]);");
    EXPECT_EQ(answer_script(request, core::Answer::failure("no")),
        "window.__ZORVA__&&window.__ZORVA__.__callback(8,\"no\");");
    // Bytes are written as a list of numbers, the form in which the fallback message also brings
    // them in.
    EXPECT_EQ(answer_script(request, core::Answer::bytes("\x01\xff")),
        "window.__ZORVA__&&window.__ZORVA__.__callback(7,[1,255]);");
    request.error.reset();
    // Without an id for errors, the failure is not passed to the success callback; no script is
    // made.
    EXPECT_EQ(answer_script(request, core::Answer::failure("no")), "");
}

TEST(InvokeKey, IsFreshPerRunAndComparedWhole)
{
    std::string key = generate_invoke_key();
    EXPECT_EQ(key.size(), 64u);
    EXPECT_NE(key, generate_invoke_key());
    EXPECT_TRUE(invoke_keys_match(key, key));
    EXPECT_FALSE(invoke_keys_match(key, key.substr(0, 63)));
    EXPECT_FALSE(invoke_keys_match(key, key + "0"));
    EXPECT_FALSE(invoke_keys_match(key, ""));
    // Two empty keys do not match, so a key that was never filled in admits no call.
    EXPECT_FALSE(invoke_keys_match("", ""));
    std::string other = key;
    // The last character is changed to one that surely differs, so a comparison that stops early
    // would be caught.
    other[63] = other[63] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(invoke_keys_match(key, other));
}

} // namespace
} // namespace zorva::shell
