#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorva::config {

// One request of a custom URI scheme, as the shell reads it from the web view.
struct SchemeRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name, compared without regard to case; empty when absent.
    std::string_view header(std::string_view name) const;
};

// The answer to one scheme request. The body holds raw bytes.
struct SchemeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Bytes kept elsewhere (a cache of decoded assets) and served in place of `body` when set, so
    // that a large file is never copied per request.
    std::shared_ptr<const std::string> shared_body = nullptr;

    std::string_view body_bytes() const { return shared_body ? std::string_view(*shared_body) : body; }

    // The first header of that name, compared without regard to case; empty when absent.
    std::string_view header(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

} // namespace zorva::config
