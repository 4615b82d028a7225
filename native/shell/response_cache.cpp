/*
 * Answers a request from memory when its key is already kept, and otherwise asks the handler and
 * keeps a 200 answer. The kept body is cut to the requested range on the way out, so the handler
 * has to give the whole body. Entries stay as long as the cache.
 */
#include "shell/response_cache.h"

#include "config/byte_ranges.h"

namespace zorva::shell {

ResponseCache::ResponseCache(
    SchemeHandler handler, std::function<std::string(const config::SchemeRequest&)> key)
    : m_handler(std::move(handler))
    , m_key(std::move(key))
{
}

config::SchemeResponse ResponseCache::serve(const config::SchemeRequest& request)
{
    std::string key = m_key(request);
    auto found = m_kept.find(key);
    if (found == m_kept.end()) {
        config::SchemeResponse response = m_handler(request);
        // Returned uncut and not kept, so the next request for that key asks the handler again.
        if (response.status != 200)
            return response;
        std::shared_ptr<const std::string> body;
        // Either form of text ends as one shared immutable string; a body of another kind is kept
        // as empty.
        if (auto* own = std::get_if<std::string>(&response.body))
            body = std::make_shared<const std::string>(std::move(*own));
        else if (auto* kept = std::get_if<std::shared_ptr<const std::string>>(&response.body))
            body = std::move(*kept);
        else
            body = std::make_shared<const std::string>();
        found = m_kept.emplace(std::move(key), Kept { response.status, std::move(response.headers), body }).first;
    }
    config::SchemeResponse response;
    response.status = found->second.status;
    response.headers = found->second.headers;
    response.body = found->second.body;
    // Media elements read their files in parts: a kept file answers each part from memory.
    return config::cut_to_range(request, std::move(response));
}

SchemeHandler cached_by_path(
    SchemeHandler handler, std::function<std::string(const config::SchemeRequest&)> key)
{
    auto cache = std::make_shared<ResponseCache>(std::move(handler), std::move(key));
    // The lambda shares ownership, so copies of the handler use one cache.
    return [cache](const config::SchemeRequest& request) { return cache->serve(request); };
}

} // namespace zorva::shell
