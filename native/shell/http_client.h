#pragma once

// The HTTP client behind the page's "plugin:http|fetch" family, on libcurl. Each request runs on a
// thread of its own; its body streams into the request's buffer while the page waits for it.
// Callable from any thread; completion callbacks run on the request's thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_value.h"
#include "core/result.h"

namespace zorva::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ClientConfig {
    std::string method = "GET";
    std::string url;
    HeaderList headers;
    std::optional<std::string> data;
    std::optional<std::uint64_t> connect_timeout_ms;
    std::optional<std::uint32_t> max_redirections;
    // Checks every address a redirect leads to, so that a redirect cannot leave the scope that the
    // first address passed. Unset: any address.
    std::function<core::Result<void>(std::string_view url)> allow_url;
};

// Reads {method, url, headers: [[k, v]...], data: number[] | null, connectTimeout?, maxRedirections?}.
// Refuses what check_request_lines refuses.
core::Result<ClientConfig> read_client_config(const core::JsonValue& value);

// Fails when the method, a header name or a header value holds a carriage return, a line feed or a
// NUL: each would end or cut its line on the wire and let the page write lines of its own.
core::Result<void> check_request_lines(const ClientConfig& config);

struct FetchResponse {
    long status = 0;
    std::string status_text;
    std::string url;
    HeaderList headers;
};

core::JsonValue response_json(const FetchResponse& response, std::uint64_t rid);

// The reason phrase of a status code, for answers (HTTP/2) that carry none.
std::string_view standard_reason_phrase(long status);

class HttpClient {
public:
    // The cookie jar file is read and written by every request.
    explicit HttpClient(std::filesystem::path cookie_jar);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Registers a request and answers its resource id; nothing is sent yet.
    std::uint64_t fetch(ClientConfig config);
    // Starts the request; `done` gets the status and headers once they are in, or the transport's
    // error. Fails at once, sending nothing, for an unknown id or a request check_request_lines
    // refuses.
    void send(std::uint64_t rid, std::function<void(core::Result<FetchResponse>)> done);
    // `done` gets the rest of the body once it has arrived whole (empty after a cancelled body).
    void read_body(std::uint64_t rid, std::function<void(core::Result<std::string>)> done);
    // Stops the request wherever it is; a waiting send or body read fails with "Request cancelled".
    void cancel(std::uint64_t rid);
    void cancel_body(std::uint64_t rid);

    std::size_t active_requests() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

} // namespace zorva::shell
