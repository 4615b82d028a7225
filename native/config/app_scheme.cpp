/*
 * Serves the embedded front end: a request address becomes a path, the path a list of table keys,
 * and the first key found becomes the response. app_protocol_handler runs this chain and
 * get_app_asset does the search. HTML pages also pass through derive_page_policy, which yields
 * both the body and the policy to send.
 */
#include "config/app_scheme.h"

#include <fmt/format.h>

#include "config/mime.h"
#include "config/security_policy.h"
#include "config/url.h"

namespace zorva::config {

std::string app_request_path(std::string_view url)
{
    url = url.substr(0, url.find_first_of("?#"));
    // Only the origin is compared without regard to case; the path is returned with its case
    // unchanged.
    if (url.size() < app_origin.size()
        || !equals_ignoring_ascii_case(url.substr(0, app_origin.size()), app_origin))
        return {};
    std::string_view rest = url.substr(app_origin.size());
    // "app://localhost.evil/..." or "app://localhost:8080/..." is another origin.
    if (!rest.empty() && rest.front() != '/')
        return {};
    return std::string(rest);
}

std::string normalize_app_path(std::string_view path)
{
    // "/docs/" ends as "docs", while "/" is empty after this step and becomes "index.html".
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    std::string decoded = utf8_lossy(percent_decode(path));
    if (decoded.empty())
        return "index.html";
    if (decoded.front() == '/')
        decoded.erase(0, 1);
    return decoded;
}

std::string app_asset_key(std::string_view candidate)
{
    std::string key;
    std::size_t start = 0;
    // `start` equals the size after a trailing separator; the empty component found there is
    // dropped. "docs//./a.js" becomes "/docs/a.js".
    while (start <= candidate.size()) {
        std::size_t end = candidate.find_first_of("/\\", start);
        std::string_view component
            = candidate.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!component.empty() && component != ".") {
            key += '/';
            key += component;
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

std::vector<std::string> app_asset_candidates(std::string_view normalized_path)
{
    std::string path(normalized_path);
    // "docs" gives "/docs", "/docs.html", "/docs/index.html" and "/index.html", so a path that
    // matches no file falls back to the front page.
    return { app_asset_key(path), app_asset_key(path + ".html"), app_asset_key(path + "/index.html"),
        app_asset_key("index.html") };
}

core::Result<AppAsset> get_app_asset(
    const EmbeddedAssetTable& table, std::string_view configured_policy, std::string_view path)
{
    std::string normalized = normalize_app_path(path);
    for (const auto& key : app_asset_candidates(normalized)) {
        // A stream that does not decode ends the search with its error; only an unknown key moves
        // on to the next candidate.
        auto found = TRY(table.get(key));
        if (!found)
            continue;
        AppAsset asset;
        if (key.ends_with(".html")) {
            // Script hashes go into one list, the shared ones before the page's own. Style hashes
            // are passed separately.
            std::vector<std::string_view> hashes(table.global_hashes().begin(), table.global_hashes().end());
            auto page_hashes = table.page_hashes(key);
            hashes.insert(hashes.end(), page_hashes.begin(), page_hashes.end());
            auto derived
                = derive_page_policy(configured_policy, utf8_lossy(*found), hashes, table.style_hashes(key));
            // The derived body replaces the decoded text because the policy was derived together
            // with it.
            asset.body = std::move(derived.body);
            asset.policy = std::move(derived.policy);
        } else {
            asset.body = std::move(*found);
        }
        // Must follow the branches above, since choose_mime looks at the finished body.
        asset.mime_type = std::string(choose_mime(asset.body, normalized));
        return asset;
    }
    return core::fail("asset not found: {}", normalized);
}

SchemeResponse app_protocol_handler(
    const EmbeddedAssetTable& table, std::string_view configured_policy, const SchemeRequest& request)
{
    SchemeResponse response;
    auto asset = get_app_asset(table, configured_policy, app_request_path(request.url));
    if (!asset.ok()) {
        // Every failure of get_app_asset, a missing file included, becomes a 500 with the error
        // text as its body.
        response.status = 500;
        response.headers = { { "Content-Type", "text/plain" },
            { "Access-Control-Allow-Origin", std::string(app_origin) } };
        response.body = asset.error().text;
        return response;
    }
    auto value = asset.take_value();
    response.headers
        = { { "Access-Control-Allow-Origin", std::string(app_origin) }, { "Content-Type", value.mime_type } };
    // Files other than HTML have no policy, and the header is then left out rather than sent
    // empty.
    if (!value.policy.empty())
        response.headers.emplace_back("Content-Security-Policy", std::move(value.policy));
    response.body = std::move(value.body);
    return response;
}

} // namespace zorva::config
