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
#include "core/answer.h"
#include "core/result.h"

namespace zorva::shell {

inline constexpr std::string_view kInvokeKeyHeader = "Zorva-Invoke-Key";
inline constexpr std::string_view kResponseHeader = "Zorva-Response";
inline constexpr std::string_view kAppOrigin = "app://localhost";

// The largest request body the shell reads. The largest payload the page sends is a picture as
// Base64 (a 10 MiB avatar, a photo pasted into a note); 64 MiB leaves room for a file of about
// 48 MiB while a parsed document, which costs many times its text, stays bounded.
inline constexpr std::size_t kMaxRequestBody = 64 * 1024 * 1024;

struct IpcRequest {
    std::string command;
    std::string invoke_key;
    // The page's callback ids, on the message channel only: a fetch is answered by its response.
    std::optional<std::uint64_t> callback;
    std::optional<std::uint64_t> error;
    core::JsonValue arguments = core::JsonValue::object();
    bool bytes_payload = false; // the body is raw bytes, kept in `bytes`
    std::string bytes;
};

// Decodes %XX escapes. Fails on a truncated or non-hexadecimal escape.
core::Result<std::string> percent_decode(std::string_view text);
std::string percent_encode(std::string_view text);

// The command named by an address "ipc://localhost/<percent-encoded name>" (a query or fragment is
// ignored). Fails for another scheme or host, or an empty name.
core::Result<std::string> command_of_url(std::string_view url);

// Whether the request's key header matches the run's key. Checked before the body is read, so that
// a page without the key costs no reading and no parsing; a request that fails it is not answered.
bool carries_invoke_key(const config::SchemeRequest& request, std::string_view invoke_key);

// Reads one request: the command from the address, the key from its header, and the body as JSON arguments (application/json, or an empty body) or raw bytes (anything else). A body
// larger than kMaxRequestBody is refused before it is parsed.
core::Result<IpcRequest> parse_ipc_request(const config::SchemeRequest& request, std::string_view body);

// Reads one request of the message channel, the bridge's fallback when the scheme is unavailable:
// {cmd, args, bytes, key, callback, error} as the page posted it, in JSON text. nullopt (nothing is
// answered) for a message above kMaxRequestBody (it carries no ids that could be read without
// parsing it), one that is not a JSON object, or one whose key does not match the run's.
std::optional<IpcRequest> parse_ipc_message(std::string_view message, std::string_view invoke_key);

// The scheme answer: status 200, the success or error marker, and the CORS headers that let the
// application's own origin read it. The answer's body moves into the response.
config::SchemeResponse encode_answer(core::Answer answer, std::string_view allow_origin = kAppOrigin);

// The answer to the CORS preflight of a request with the bridge's headers.
config::SchemeResponse preflight_answer();

// The script that hands an answer to the page through its callback ids (the fallback channel):
// the callback id on success, the error id on failure.
std::string callback_script(std::uint64_t id, std::string_view json);
std::string answer_script(const IpcRequest& request, const core::Answer& answer);

} // namespace zorva::shell
