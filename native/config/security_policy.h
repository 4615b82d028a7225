#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/build_profile.h"

namespace zorva::config {

// The placeholders that the front-end build writes as an element's nonce attribute; each
// occurrence in an HTML response is replaced with a fresh nonce.
inline constexpr std::string_view script_nonce_placeholder = "__ZORVA_SCRIPT_NONCE__";
inline constexpr std::string_view style_nonce_placeholder = "__ZORVA_STYLE_NONCE__";

// The page's own origin and the pseudo-hosts of the IPC and asset schemes.
inline constexpr std::string_view app_origin = "app://localhost";
inline constexpr std::string_view ipc_origin = "ipc://localhost";
inline constexpr std::string_view asset_origin = "asset://localhost";

enum class PagePattern { Brownfield };

struct SecurityPolicy {
    std::string policy; // the configured policy text
    std::optional<std::string> development_policy; // unset: development builds use `policy`
    bool freeze_prototype = false;
    bool forbid_policy_rewriting = false; // false: the shell adds nonces and hashes
    std::vector<std::string> asset_protocol_scope; // globs of local paths the asset scheme may serve
    PagePattern pattern = PagePattern::Brownfield;
};

// The configured policy text assembled from the build profile's origins.
std::string configured_policy(const BuildProfile& profile);

SecurityPolicy build_security_policy(const BuildProfile& profile);

// Returns 64 bits from the system's random source.
std::uint64_t random_nonce();

struct DerivedPage {
    std::string policy; // the Content-Security-Policy header
    std::string body; // the page with its nonces in place
};

// Derives one HTML response's policy: every placeholder gets its own nonce, "script-src" gains
// the nonces and `script_hashes` (global hashes first, then the page's own), and "style-src" its
// nonces and `style_hashes`, so that the page's own style elements apply by their content too.
DerivedPage derive_page_policy(std::string_view configured, std::string page,
    std::span<const std::string_view> script_hashes, std::span<const std::string_view> style_hashes = {},
    const std::function<std::uint64_t()>& next_nonce = random_nonce);

} // namespace zorva::config
