#pragma once

// The wire form of a page's command request on the ipc scheme and of its answer. Plain functions
// over plain structs, so the protocol is tested without a web view.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/scheme_types.h"
#include "core/json_value.h"
#include "core/registry.h"
#include "core/result.h"

namespace zorva::shell {

inline constexpr std::string_view kInvokeKeyHeader = "Zorva-Invoke-Key";
inline constexpr std::string_view kCallbackHeader = "Zorva-Callback";
inline constexpr std::string_view kErrorHeader = "Zorva-Error";
inline constexpr std::string_view kResponseHeader = "Zorva-Response";
inline constexpr std::string_view kAppOrigin = "app://localhost";

// The largest request body the shell reads. The largest payload the page sends is a picture as
// Base64 (a 10 MiB avatar, a photo pasted into a note); 64 MiB leaves room for a file of about
// 48 MiB while a parsed document, which costs many times its text, stays bounded.
inline constexpr std::size_t kMaxRequestBody = 64 * 1024 * 1024;

struct IpcRequest {
    std::string command;
    std::string invoke_key;
    std::optional<std::uint64_t> callback;
    std::optional<std::uint64_t> error;
    core::JsonValue arguments = core::JsonValue::object();
    bool bytes_payload = false; // the body is raw bytes, kept in `bytes`
    std::string bytes;
};

// What a command or plug-in answers. Bytes answers go to the page as an ArrayBuffer.
struct IpcAnswer {
    enum class Kind { Json, Bytes };
    bool ok = true;
    std::string body; // JSON text (the value, or the error text as a JSON string), or raw bytes
    Kind kind = Kind::Json;

    static IpcAnswer value(std::string json) { return { true, std::move(json), Kind::Json }; }
    static IpcAnswer error(std::string_view text);
    static IpcAnswer bytes(std::string data) { return { true, std::move(data), Kind::Bytes }; }
    static IpcAnswer of(core::CommandAnswer answer)
    {
        return { answer.ok, std::move(answer.json),
            answer.kind == core::CommandAnswer::Kind::Bytes ? Kind::Bytes : Kind::Json };
    }
    // A Result of a JSON value: the value's compact text, or the error text.
    static IpcAnswer of(core::Result<core::JsonValue> result);
};

// Decodes %XX escapes. Fails on a truncated or non-hexadecimal escape.
core::Result<std::string> percent_decode(std::string_view text);
std::string percent_encode(std::string_view text);

// The command named by an address "ipc://localhost/<percent-encoded name>" (a query or fragment is
// ignored). Fails for another scheme or host, or an empty name.
core::Result<std::string> command_of_url(std::string_view url);

// Reads one request: the command from the address, the ids and the key from the headers, and the
// body as JSON arguments (application/json, or an empty body) or raw bytes (anything else). A body
// larger than kMaxRequestBody is refused before it is parsed.
core::Result<IpcRequest> parse_ipc_request(const config::SchemeRequest& request, std::string_view body);

// The scheme answer: status 200, the success or error marker, and the CORS headers that let the
// application's own origin read it.
config::SchemeResponse encode_answer(const IpcAnswer& answer, std::string_view allow_origin = kAppOrigin);

// The script that hands an answer to the page through its callback ids (the fallback channel):
// the callback id on success, the error id on failure.
std::string callback_script(std::uint64_t id, std::string_view json);
std::string answer_script(const IpcRequest& request, const IpcAnswer& answer);

} // namespace zorva::shell
