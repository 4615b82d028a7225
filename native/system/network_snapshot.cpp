/*
 * Gathers what the network panel shows about the machine's connection and holds the text rules
 * behind it. system_get_network_snapshot runs the platform probes in turn and passes their raw
 * text through the small parsers here: resolver text goes through first_resolver_ipv4 and
 * dns_line_of, the echo service's answer through decode_http_body, public_ip_from_body and
 * mask_public_ip. The parsers share no state and work on views of the caller's text, copying only
 * what they return. A step that finds nothing ends its own chain and leaves that field null,
 * without stopping the others.
 */
#include "system/network_snapshot.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "core/unicode.h"
#include "platform/network_facts.h"

namespace zorva::system {

namespace {

    // Upper bound for the one probe that leaves the machine, so an unreachable echo service cannot
    // hold up the snapshot indefinitely.
    constexpr auto kPublicIpTimeLimit = std::chrono::seconds(5);

    // Visits lines until `visit` returns true, which means stop. A "\r" is dropped only in front
    // of a "\n", so a lone one at the very end of the text stays in the line. Text ending in "\n"
    // gives no extra empty line, but an empty text still gives one empty visit.
    template<typename Visit>
    void for_each_line(std::string_view text, Visit visit)
    {
        while (true) {
            auto end = text.find('\n');
            auto line = text.substr(0, end);
            if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (visit(line))
                return;
            if (end == std::string_view::npos)
                return;
            text.remove_prefix(end + 1);
            if (text.empty())
                return;
        }
    }

    // The length in bytes of the UTF-8 character at the start of `text` (1 for a stray byte).
    std::size_t character_length(std::string_view text)
    {
        // Needs a non-empty text. The lead byte alone decides the length, and the cap at the
        // text's size keeps a cut-off character from sending decode_at past the end.
        auto lead = static_cast<unsigned char>(text[0]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        return std::min(length, text.size());
    }

    // `length` must come from character_length for the same text; continuation bytes are not
    // checked. Bytes C2 A0 give (0x02 << 6) | 0x20 = U+00A0.
    char32_t decode_at(std::string_view text, std::size_t length)
    {
        auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
        switch (length) {
        case 2:
            return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3:
            return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        case 4:
            return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
        default:
            return byte(0);
        }
    }

    // The first word (split at Unicode white space) of a valid UTF-8 text.
    std::string_view first_word(std::string_view text)
    {
        // Trimming first means leading blanks do not yield an empty word; only a blank text does.
        // Stepping by whole characters is what lets white space outside ASCII end the word.
        text = core::trim_white_space(text);
        std::size_t index = 0;
        while (index < text.size()) {
            auto length = character_length(text.substr(index));
            if (core::is_white_space(decode_at(text.substr(index), length)))
                break;
            index += length;
        }
        return text.substr(0, index);
    }


    std::string decode_utf16(std::string_view bytes, bool big_endian)
    {
        std::string out;
        auto unit_at = [&](std::size_t i) -> char32_t {
            auto a = static_cast<unsigned char>(bytes[i]);
            auto b = static_cast<unsigned char>(bytes[i + 1]);
            return big_endian ? (a << 8 | b) : (b << 8 | a);
        };
        std::size_t i = 0;
        while (i + 1 < bytes.size()) {
            char32_t unit = unit_at(i);
            i += 2;
            // A high surrogate is consumed together with the next unit only if that one is a low
            // surrogate: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. Otherwise it
            // becomes U+FFFD and the next unit is decoded on its own, so one broken pair does not
            // swallow a good character.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < bytes.size()) {
                char32_t low = unit_at(i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    i += 2;
                    core::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    continue;
                }
            }
            core::append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
        }
        // An odd byte left at the end cannot form a unit and shows as one U+FFFD.
        if (i < bytes.size())
            core::append_utf8(out, 0xFFFD);
        return out;
    }

    std::string ascii_lower(std::string_view text)
    {
        std::string out(text);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }

    // Lower-cases the whole header so that both the parameter name and the value compare without
    // regard to case: `text/plain; Charset="UTF-8"` gives utf-8. Without a charset the result is
    // empty, which decode_http_body treats as UTF-8.
    std::string charset_of(std::string_view content_type)
    {
        auto lower = ascii_lower(content_type);
        auto position = lower.find("charset=");
        if (position == std::string::npos)
            return "";
        auto value = std::string_view(lower).substr(position + 8);
        value = value.substr(0, value.find(';'));
        while (!value.empty() && (value.front() == ' ' || value.front() == '"' || value.front() == '\''))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '"' || value.back() == '\''))
            value.remove_suffix(1);
        return std::string(value);
    }

} // namespace

std::string public_ip_service_url()
{
    const char* configured = std::getenv("ZORVA_PUBLIC_IP_SERVICE_URL");
    // A variable set to nothing counts as unset.
    if (configured && *configured)
        return configured;
    return std::string(kDefaultPublicIpServiceUrl);
}

bool is_ipv4_address(std::string_view text)
{
    int parts = 0;
    while (true) {
        auto end = text.find('.');
        auto part = text.substr(0, end);
        // The limit of three characters also keeps `value` at 999 or less, so the sum below cannot
        // overflow.
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0'))
            return false;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255)
            return false;
        ++parts;
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    // Groups are counted to the end and judged here, so "1.2.3" and "1.2.3.4.5" both fail.
    return parts == 4;
}

std::optional<std::string_view> dns_provider_label(std::string_view address)
{
    struct Known {
        std::string_view address;
        std::string_view label;
    };
    static constexpr Known known[] = {
        { "1.1.1.1", "Cloudflare" },
        { "1.0.0.1", "Cloudflare" },
        { "8.8.8.8", "Google" },
        { "8.8.4.4", "Google" },
        { "9.9.9.9", "Quad9" },
        { "149.112.112.112", "Quad9" },
    };
    // Text comparison is enough for addresses that passed is_ipv4_address, since refusing leading
    // zeros leaves each address a single spelling.
    for (const auto& entry : known)
        if (entry.address == address)
            return entry.label;
    return std::nullopt;
}

std::string dns_line_of(std::string_view address)
{
    if (auto label = dns_provider_label(address))
        return fmt::format("{} ({})", address, *label);
    return std::string(address);
}

std::optional<std::string> scan_ipconfig_dns(std::string_view output)
{
    std::string text = core::lossy_utf8(output);
    std::optional<std::string> result;
    bool continuation = false;
    for_each_line(text, [&](std::string_view line) {
        auto trimmed = core::trim_white_space(line);
        if (core::to_lower_full(trimmed).find("dns servers") != std::string::npos) {
            auto colon = trimmed.find(':');
            if (colon != std::string_view::npos) {
                auto value = trimmed.substr(colon + 1);
                // Cutting at the next colon shortens an IPv6 address to its first group: "fe80::1"
                // becomes "fe80", which is no IPv4 address, so the search moves on to the line
                // below.
                value = value.substr(0, value.find(':'));
                auto word = first_word(value);
                if (is_ipv4_address(word)) {
                    result = std::string(word);
                    return true;
                }
            }
            continuation = true;
            return false;
        }
        // Blank lines keep the continuation open. The first non-blank line either supplies the
        // address or closes it, so an address under some later heading is not taken for a name
        // server.
        if (continuation && !trimmed.empty()) {
            auto word = first_word(trimmed);
            if (is_ipv4_address(word)) {
                result = std::string(word);
                return true;
            }
            continuation = false;
        }
        return false;
    });
    return result;
}

std::optional<std::string> first_resolver_ipv4(std::string_view resolv_conf)
{
    std::optional<std::string> result;
    for_each_line(resolv_conf, [&](std::string_view line) {
        auto trimmed = core::trim_white_space(line);
        if (!trimmed.starts_with("nameserver"))
            return false;
        auto rest = trimmed.substr(10);
        // Requires a blank after the keyword, so a longer word that merely starts with
        // "nameserver" is passed over.
        if (rest.empty() || (rest[0] != ' ' && rest[0] != '\t'))
            return false;
        auto word = first_word(rest);
        // An IPv6 server does not end the scan; the next line is tried.
        if (!is_ipv4_address(word))
            return false;
        result = std::string(word);
        return true;
    });
    return result;
}

std::string decode_http_body(std::string_view bytes, std::string_view content_type)
{
    // A BOM outranks the header's charset, so these tests come before charset_of. Each is cut off
    // before decoding and does not appear in the text.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return core::lossy_utf8(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE"))
        return decode_utf16(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF"))
        return decode_utf16(bytes.substr(2), true);
    auto charset = charset_of(content_type);
    if (charset == "utf-16le" || charset == "utf-16")
        return decode_utf16(bytes, false);
    if (charset == "utf-16be")
        return decode_utf16(bytes, true);
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" || charset == "ascii"
        || charset == "windows-1252") {
        std::string out;
        // Each byte becomes the code point of the same number, 0xE9 giving U+00E9. The unsigned
        // cast matters where char is signed, as such bytes would otherwise be negative.
        for (char c : bytes)
            core::append_utf8(out, static_cast<unsigned char>(c));
        return out;
    }
    return core::lossy_utf8(bytes);
}

std::optional<std::string> public_ip_from_body(std::string_view text)
{
    auto trimmed = core::trim_white_space(text);
    // An IPv6 answer without dots ends here as null, while other text with a dot passes on and is
    // judged by mask_public_ip.
    if (trimmed.empty() || trimmed.find('.') == std::string_view::npos)
        return std::nullopt;
    return std::string(trimmed);
}

std::string mask_public_ip(std::string_view text)
{
    auto trimmed = core::trim_white_space(text);
    std::vector<std::string_view> parts;
    while (true) {
        auto end = trimmed.find('.');
        parts.push_back(trimmed.substr(0, end));
        if (end == std::string_view::npos)
            break;
        trimmed.remove_prefix(end + 1);
    }
    bool digits = parts.size() == 4;
    for (auto part : parts)
        for (char c : part)
            digits = digits && c >= '0' && c <= '9';
    if (!digits)
        return "\u2014";
    return fmt::format("{}.x.x.x", parts[0]);
}

core::Result<NetworkSnapshot> system_get_network_snapshot()
{
    NetworkSnapshot snapshot;
    snapshot.local_ipv4 = platform::probe_local_ipv4();
    if (auto configuration = platform::read_resolver_configuration())
        if (auto server = first_resolver_ipv4(*configuration))
            snapshot.dns_line = dns_line_of(*server);
    // This request may block for the whole time limit, which is why the command is registered as
    // asynchronous.
    if (auto body = platform::http_get(public_ip_service_url(), kPublicIpTimeLimit))
        if (auto address = public_ip_from_body(decode_http_body(body->bytes, body->content_type)))
            snapshot.public_ip_masked = mask_public_ip(*address);
    snapshot.vpn_connected = false;
    return snapshot;
}

} // namespace zorva::system
