#pragma once

// Facts about the machine's place on the network: the local address for outgoing traffic, the
// configured name servers, the wireless network and one plain HTTP GET for the public-address probe.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zorva::platform {

// The local IPv4 address the system would use to reach 8.8.8.8:80 (a connected UDP socket sends
// nothing); nullopt without a route. Blocking only briefly. Any thread.
std::optional<std::string> probe_local_ipv4();

// The text of /etc/resolv.conf, or nullopt when it cannot be read.
std::optional<std::string> read_resolver_configuration();

// The name of the connected wireless network from NetworkManager (`nmcli`), else from `iw`; each
// helper gets `time_limit`, and a missing, failing or slow helper counts as no answer.
std::optional<std::string> connected_wifi_ssid(std::chrono::milliseconds time_limit);

// Pure parsers of the helpers' outputs, for the above and for tests.
// `nmcli -t -f ACTIVE,SSID device wifi`: the SSID of the line marked "yes" (terse escapes undone).
std::optional<std::string> parse_nmcli_active_ssid(std::string_view output);
// `iw dev`: the first "ssid <name>" line.
std::optional<std::string> parse_iw_ssid(std::string_view output);

struct HttpBody {
    long status = 0;
    std::string content_type; // the Content-Type header, "" when absent
    std::string bytes;
};

// One GET of `url` (http or https only) with a total limit from connecting to the last byte of the
// body; nullopt on any failure, the limit included. The status is reported, not judged. Any thread.
std::optional<HttpBody> http_get(const std::string& url, std::chrono::milliseconds time_limit);

} // namespace zorva::platform
