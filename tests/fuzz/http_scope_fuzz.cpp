// The HTTP scope check against libcurl's own URL parser: an address that the scope admits must be
// one that curl sends to an admitted host and port over https, or one that curl refuses to send at
// all. The scope holds the kind of patterns the capability table builds.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/permissions.h"
#include "config/url.h"

namespace {
struct CurlUrl {
    CURLU* handle = curl_url();
    ~CurlUrl() { curl_url_cleanup(handle); }
    std::string part(CURLUPart which, unsigned flags = 0) const
    {
        char* text = nullptr;
        if (curl_url_get(handle, which, &text, flags) != CURLUE_OK)
            return {};
        std::string out = text;
        curl_free(text);
        return out;
    }
};

const zorva::config::CommandScope& scope()
{
    static const zorva::config::CommandScope patterns {
        { "https://gamma.example.com/**", "https://data.example.org:8443/api/**" }, {}
    };
    return patterns;
}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string url(reinterpret_cast<const char*>(data), size);
    if (!zorva::config::check_http_scope(scope(), url).ok())
        return 0;
    CurlUrl parsed;
    // The flags the transfer itself parses with: an address curl refuses is never sent.
    if (curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return 0;
    if (url.find('\0') != std::string::npos)
        std::abort(); // curl read less than the scope checked
    std::string scheme = zorva::config::to_ascii_lower(parsed.part(CURLUPART_SCHEME));
    std::string host = zorva::config::to_ascii_lower(parsed.part(CURLUPART_HOST));
    std::string port = parsed.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    std::string path = parsed.part(CURLUPART_PATH);
    bool gamma = host == "gamma.example.com" && port == "443";
    bool data_api = host == "data.example.org" && port == "8443" && path.starts_with("/api/");
    if (scheme != "https" || !(gamma || data_api) || !parsed.part(CURLUPART_USER).empty())
        std::abort();
    return 0;
}
