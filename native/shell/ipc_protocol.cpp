#include "shell/ipc_protocol.h"

#include <cstdio>

#include "core/json.h"
#include "core/text.h"
#include "shell/invoke_key.h"

namespace zorva::shell {

namespace {

// Only `text` is lowered, so `prefix` must be given in lower case. "Application/JSON;
// charset=utf-8" matches "application/json".
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != prefix[i])
            return false;
    }
    return true;
}
}

// A plus sign stays a plus sign; only percent escapes are decoded.
core::Result<std::string> percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape cut off by the end of the text gets -1 for the missing digit and fails like a
        // bad digit: "%2" has a high digit but no low one.
        int high = i + 1 < text.size() ? core::hex_digit_value(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? core::hex_digit_value(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return core::fail("invalid percent escape in \"{}\"", text);
        // "%3A" gives 3 * 16 + 10 = 58, a colon.
        out += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step passes the percent sign.
        i += 2;
    }
    return out;
}

// Leaves the same characters plain as JavaScript's encodeURIComponent. Other text is escaped byte
// by byte, so a two-byte UTF-8 letter becomes two escapes.
std::string percent_encode(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps `c >> 4` within 0 to 15 for bytes above 127; a signed char could
    // give a negative index.
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

core::Result<std::string> command_of_url(std::string_view url)
{
    constexpr std::string_view prefix = "ipc://localhost/";
    if (url.substr(0, prefix.size()) != prefix)
        return core::fail("not an IPC address: {}", url);
    std::string_view path = url.substr(prefix.size());
    // The query is cut off before decoding, so an escaped "%3F" remains part of the name instead
    // of ending it.
    path = path.substr(0, path.find_first_of("?#"));
    auto name = TRY(percent_decode(path));
    if (name.empty())
        return core::fail("the IPC address names no command");
    return name;
}

core::Result<IpcRequest> parse_ipc_request(const config::SchemeRequest& request, std::string_view body)
{
    IpcRequest parsed;
    parsed.command = TRY(command_of_url(request.url));
    // Checked before the body is parsed or copied, but after the command is known, because the
    // error names it.
    if (body.size() > kMaxRequestBody)
        return core::fail(
            "the request to `{}` is larger than the limit of {} bytes", parsed.command, kMaxRequestBody);
    parsed.invoke_key = std::string(request.header(kInvokeKeyHeader));
    std::string_view type = request.header("Content-Type");
    // A request without a content type counts as JSON. With an empty body, `arguments` keeps its
    // initial value.
    bool json = type.empty() || starts_with_ignoring_case(type, "application/json");
    if (json) {
        if (!body.empty())
            parsed.arguments = TRY(core::parse_json(body));
    } else {
        parsed.bytes_payload = true;
        parsed.bytes = std::string(body);
        parsed.arguments = core::JsonValue();
    }
    return parsed;
}

bool carries_invoke_key(const config::SchemeRequest& request, std::string_view invoke_key)
{
    return invoke_keys_match(invoke_key, request.header(kInvokeKeyHeader));
}

// Answers nullopt for a message that is too large, is not a JSON object or carries the wrong key.
std::optional<IpcRequest> parse_ipc_message(std::string_view message, std::string_view invoke_key)
{
    if (message.size() > kMaxRequestBody) {
        std::fprintf(stderr, "zorva: dropped an IPC message of %zu bytes: larger than the limit of %zu bytes\n",
            message.size(), kMaxRequestBody);
        return std::nullopt;
    }
    auto parsed = core::parse_json(message);
    if (!parsed.ok() || !parsed.value().is_object())
        return std::nullopt;
    core::JsonValue& value = parsed.value();
    // A missing or non-string field reads as empty text, so a message without a key is refused by
    // the comparison below.
    auto text = [&](const char* key) {
        auto found = value.find(key);
        return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    // Negative, fractional and non-numeric ids count as absent.
    auto number = [&](const char* key) -> std::optional<std::uint64_t> {
        auto found = value.find(key);
        if (found == value.end() || !found->is_number_unsigned())
            return std::nullopt;
        return found->get<std::uint64_t>();
    };
    IpcRequest request;
    request.command = text("cmd");
    request.invoke_key = text("key");
    if (!invoke_keys_match(invoke_key, request.invoke_key)) {
        std::fprintf(stderr, "zorva: dropped the IPC message \"%s\": the invoke key does not match\n",
            request.command.c_str());
        return std::nullopt;
    }
    request.callback = number("callback");
    request.error = number("error");
    auto args = value.find("args");
    auto bytes = value.find("bytes");
    // Both conditions are needed: with `bytes` true but `args` not an array, `args` is passed on
    // as ordinary JSON.
    if (bytes != value.end() && bytes->is_boolean() && bytes->get<bool>() && args != value.end()
        && args->is_array()) {
        // The page sends a byte body as an array of numbers; anything else in it counts as 0.
        request.bytes_payload = true;
        request.arguments = core::JsonValue();
        request.bytes.reserve(args->size());
        // Numbers keep their low eight bits: 300 becomes 44.
        for (const auto& byte : *args)
            request.bytes
                += static_cast<char>(byte.is_number_unsigned() ? byte.get<std::uint64_t>() & 255 : 0);
    } else if (args != value.end()) {
        request.arguments = std::move(*args);
    }
    return request;
}

// The status is 200 even for a failed command; the page learns the outcome from kResponseHeader,
// which a cross-origin script can read only because it is listed as exposed.
config::SchemeResponse encode_answer(core::Answer answer, std::string_view allow_origin)
{
    config::SchemeResponse response;
    response.status = 200;
    bool bytes = answer.kind == core::Answer::Kind::Bytes;
    response.headers = {
        { "Content-Type", bytes ? "application/octet-stream" : "application/json" },
        { std::string(kResponseHeader), answer.ok ? "ok" : "error" },
        { "Access-Control-Allow-Origin", std::string(allow_origin) },
        { "Access-Control-Expose-Headers", std::string(kResponseHeader) },
    };
    response.body = std::move(answer.body);
    return response;
}

config::SchemeResponse preflight_answer()
{
    config::SchemeResponse response;
    response.status = 204;
    response.headers = {
        { "Access-Control-Allow-Origin", std::string(kAppOrigin) },
        { "Access-Control-Allow-Methods", "POST" },
        { "Access-Control-Allow-Headers", fmt::format("Content-Type, {}", kInvokeKeyHeader) },
    };
    return response;
}

// Id 7 with {"a":1} ends in `__callback(7,{"a":1});`. The leading test makes the script do nothing
// on a page without the bridge.
std::string callback_script(std::uint64_t id, std::string_view json)
{
    // JSON text is a JavaScript expression; the bridge ignores ids it does not know.
    return fmt::format("window.__ZORVA__&&window.__ZORVA__.__callback({},{});", id, json);
}

// Success goes to the `callback` id and failure to the `error` id. If the message gave no such id,
// the script is empty.
std::string answer_script(const IpcRequest& request, const core::Answer& answer)
{
    std::optional<std::uint64_t> id = answer.ok ? request.callback : request.error;
    if (!id)
        return {};
    // Bytes are not JSON, so they are written as an array of numbers: "A" followed by 0xFF becomes
    // [65,255].
    if (answer.kind == core::Answer::Kind::Bytes) {
        std::string array = "[";
        for (std::size_t i = 0; i < answer.body.size(); ++i) {
            if (i)
                array += ',';
            // Without the cast, a byte above 127 could print as a negative number.
            array += std::to_string(static_cast<unsigned char>(answer.body[i]));
        }
        array += ']';
        return callback_script(*id, array);
    }
    return callback_script(*id, answer.body);
}

} // namespace zorva::shell
