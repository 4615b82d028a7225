#include "config/security_policy.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/random.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/url.h"

namespace zorva::config {

namespace {
bool is_loopback_host(std::string_view host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

std::string origin_of(const ParsedUrl& url)
{
    std::string origin = fmt::format("{}://{}", url.scheme, url.host);
    if (!url.port.empty())
        origin += ":" + url.port;
    return origin;
}

// The stand-in's own origin when the backend is the local stand-in (plain http or loopback).
std::optional<std::string> standin_origin(const BuildProfile& profile)
{
    auto url = parse_url(profile.supabase_url);
    if (url && url->has_authority && !url->host.empty()
        && (url->scheme == "http" || is_loopback_host(url->host)))
        return origin_of(*url);
    return std::nullopt;
}

// The sources through which the page reaches its hosted backend: on a hosted project any
// subdomain of the service's domain over https and wss; on the loopback stand-in its own
// http and ws origins.
std::vector<std::string> backend_sources(const BuildProfile& profile)
{
    if (auto origin = standin_origin(profile)) {
        std::string ws = (origin->starts_with("https:") ? "wss" : "ws") + origin->substr(origin->find(':'));
        return { *origin, ws };
    }
    auto url = parse_url(profile.supabase_url);
    std::string domain = profile.supabase_domain;
    if (domain.empty() && url && !url->host.empty()) {
        // "<project>.<service domain>": the project's own label goes.
        std::string_view host = url->host;
        std::size_t dots = static_cast<std::size_t>(std::count(host.begin(), host.end(), '.'));
        domain = dots >= 2 ? std::string(host.substr(host.find('.') + 1)) : std::string(host);
    }
    if (domain.empty())
        domain = "supabase.co";
    return { "https://*." + domain, "wss://*." + domain };
}

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

std::vector<Directive> parse_policy(std::string_view text)
{
    std::vector<Directive> directives;
    while (!text.empty()) {
        std::size_t end = text.find(';');
        std::string_view part = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::vector<std::string> words;
        while (!part.empty()) {
            std::size_t start = part.find_first_not_of(" \t");
            if (start == std::string_view::npos)
                break;
            part.remove_prefix(start);
            std::size_t stop = part.find_first_of(" \t");
            words.emplace_back(part.substr(0, stop));
            part = stop == std::string_view::npos ? std::string_view() : part.substr(stop);
        }
        if (words.empty())
            continue;
        Directive directive { std::move(words.front()), {} };
        directive.sources.assign(
            std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
        directives.push_back(std::move(directive));
    }
    return directives;
}

// Replaces each occurrence of `placeholder` with its own nonce, returning the nonces in order.
std::vector<std::string> place_nonces(
    std::string& page, std::string_view placeholder, const std::function<std::uint64_t()>& next_nonce)
{
    std::vector<std::string> nonces;
    std::size_t position = 0;
    while ((position = page.find(placeholder, position)) != std::string::npos) {
        std::string nonce = fmt::format("{}", next_nonce());
        page.replace(position, placeholder.size(), nonce);
        position += nonce.size();
        nonces.push_back(std::move(nonce));
    }
    return nonces;
}

void add_sources(std::vector<Directive>& directives, std::string_view name,
    const std::vector<std::string>& nonces, std::span<const std::string_view> hashes)
{
    if (nonces.empty() && hashes.empty())
        return;
    auto found = std::find_if(
        directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
    if (found == directives.end()) {
        directives.push_back(Directive { std::string(name), {} });
        found = directives.end() - 1;
    }
    auto& sources = found->sources;
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end())
        sources.emplace_back("'self'");
    for (const auto& nonce : nonces)
        sources.push_back(fmt::format("'nonce-{}'", nonce));
    for (auto hash : hashes)
        sources.emplace_back(hash);
}
}

std::string configured_policy(const BuildProfile& profile)
{
    std::vector<std::string> connect
        = { "'self'", "ipc:", "http://ipc.localhost", "http://127.0.0.1:*", "http://localhost:*" };
    for (auto& source : backend_sources(profile))
        connect.push_back(std::move(source));
    for (const auto* origin :
        { &profile.polymarket_gamma_origin, &profile.polymarket_data_origin, &profile.youtube_origin }) {
        if (!origin->empty())
            connect.push_back(*origin);
    }
    // blob: is the page's own pictures, such as the preview of a photo chosen but not yet uploaded.
    std::vector<std::string> images = { "'self'", "asset:", "http://asset.localhost",
        "https://asset.localhost", "data:", "blob:", "https:" };
    // Members' pictures are served by the stand-in itself, over plain http.
    if (auto origin = standin_origin(profile))
        images.push_back(std::move(*origin));
    // The web view's media player reads only http(s), blob: and data: addresses, never one of the
    // app: scheme, so the page plays its own media files from blob: addresses of their bytes.
    return fmt::format(
        "default-src 'self' ipc: http://ipc.localhost; connect-src {}; img-src {}; media-src 'self' blob:",
        fmt::join(connect, " "), fmt::join(images, " "));
}

SecurityPolicy build_security_policy(const BuildProfile& profile)
{
    SecurityPolicy policy;
    policy.policy = configured_policy(profile);
    policy.asset_protocol_scope = { "**" };
    return policy;
}

std::uint64_t random_nonce()
{
    std::uint64_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t filled = 0;
    while (filled < sizeof value) {
        ssize_t got = getrandom(bytes + filled, sizeof value - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t>(got);
        else if (errno != EINTR)
            // getrandom cannot fail on a kernel that has it once its pool is ready; nothing sound
            // can stand in for a nonce.
            std::abort();
    }
    return value;
}

DerivedPage derive_page_policy(std::string_view configured, std::string page,
    std::span<const std::string_view> script_hashes, std::span<const std::string_view> style_hashes,
    const std::function<std::uint64_t()>& next_nonce)
{
    auto directives = parse_policy(configured);
    auto script_nonces = place_nonces(page, script_nonce_placeholder, next_nonce);
    add_sources(directives, "script-src", script_nonces, script_hashes);
    auto style_nonces = place_nonces(page, style_nonce_placeholder, next_nonce);
    add_sources(directives, "style-src", style_nonces, style_hashes);

    std::string policy;
    for (const auto& directive : directives) {
        if (!policy.empty())
            policy += "; ";
        policy += directive.name;
        for (const auto& source : directive.sources) {
            policy += ' ';
            policy += source;
        }
    }
    return DerivedPage { std::move(policy), std::move(page) };
}

} // namespace zorva::config
