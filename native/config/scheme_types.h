#pragma once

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

    // The first header of that name, compared without regard to case; empty when absent.
    std::string_view header(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

} // namespace zorva::config
