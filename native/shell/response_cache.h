#pragma once

// Keeps the answers of a scheme whose answer depends only on the request's path (the embedded
// assets, decoded from Brotli on first use), so that each is made once and served without a copy.

#include <map>
#include <memory>
#include <string>

#include "config/scheme_types.h"
#include "shell/shell_setup.h"

namespace zorva::shell {

class ResponseCache {
public:
    // `key` gives the path the handler's answer depends on; answers other than 200 are not kept.
    ResponseCache(SchemeHandler handler, std::function<std::string(const config::SchemeRequest&)> key);

    // The kept answer, cut to the request's "range" header when it has one. Main loop only.
    config::SchemeResponse serve(const config::SchemeRequest& request);

private:
    struct Kept {
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        std::shared_ptr<const std::string> body;
    };
    SchemeHandler m_handler;
    std::function<std::string(const config::SchemeRequest&)> m_key;
    std::map<std::string, Kept, std::less<>> m_kept;
};

// A handler over a shared cache of `handler`'s answers.
SchemeHandler cached_by_path(
    SchemeHandler handler, std::function<std::string(const config::SchemeRequest&)> key);

} // namespace zorva::shell
