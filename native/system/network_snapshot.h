#pragma once

// Where the machine sits on the network, for display: the local IPv4 address of outgoing traffic,
// the first IPv4 name server (with its operator when well known) and the public address masked to
// its first number. Every probe that finds nothing leaves its field null; the command never fails.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace zorva::system {

struct NetworkSnapshot {
    std::optional<std::string> local_ipv4;
    std::optional<std::string> public_ip_masked;
    std::optional<std::string> dns_line;
    bool vpn_connected = false;

    static constexpr std::string_view json_name = "NetworkSnapshot";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("localIpv4", &NetworkSnapshot::local_ipv4),
            core::field("publicIpMasked", &NetworkSnapshot::public_ip_masked),
            core::field("dnsLine", &NetworkSnapshot::dns_line),
            core::field("vpnConnected", &NetworkSnapshot::vpn_connected),
        };
    }
};

// The echo service asked for the public address: ZORVA_PUBLIC_IP_SERVICE_URL when set (tests point
// it at a loopback server), otherwise kDefaultPublicIpServiceUrl.
inline constexpr std::string_view kDefaultPublicIpServiceUrl = "https://api.ipify.org";
std::string public_ip_service_url();

// Four decimal numbers 0..255 joined by ".", without signs or leading zeros (a lone 0 is fine).
bool is_ipv4_address(std::string_view text);
// "Cloudflare", "Google" or "Quad9" for their public resolvers (exact text), else nullopt.
std::optional<std::string_view> dns_provider_label(std::string_view address);
// "1.1.1.1 (Cloudflare)", or the address alone.
std::string dns_line_of(std::string_view address);

// The first IPv4 DNS server of the Windows adapter report ("ipconfig /all"): a line whose lower-cased
// text holds "dns servers" gives the first word after its colon; when that is no IPv4 address the
// indented lines below it are tried until one that does not begin with an IPv4 address.
std::optional<std::string> scan_ipconfig_dns(std::string_view output);
// The first "nameserver" of a resolver configuration that is an IPv4 address.
std::optional<std::string> first_resolver_ipv4(std::string_view resolv_conf);

// The body of the echo service's answer as text: by the BOM when there is one (which is removed),
// else by the charset of the Content-Type, else UTF-8; malformed sequences become U+FFFD.
std::string decode_http_body(std::string_view bytes, std::string_view content_type);
// The trimmed text, or nullopt when it is empty or holds no ".".
std::optional<std::string> public_ip_from_body(std::string_view text);
// "203.x.x.x" for four groups of ASCII digits (empty groups pass), else "—".
std::string mask_public_ip(std::string_view text);

// The probes one after another; runs on a worker (blocking).
core::Result<NetworkSnapshot> system_get_network_snapshot();

} // namespace zorva::system
