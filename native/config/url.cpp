/*
 * Splits URLs into the parts that decide where they lead, and supplies the text helpers for
 * comparing and decoding them. parse_url cuts from the left: scheme, then authority, then path,
 * with user information and port taken off the authority to leave the host. Scheme and host are
 * lowered so that callers can compare them directly, while the path keeps its case and its percent
 * escapes. Case handling covers ASCII letters only and does not depend on the locale.
 */
#include "config/url.h"

#include <algorithm>

#include "core/text.h"

namespace zorva::config {

namespace {
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}


bool is_scheme_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-'
        || c == '.';
}
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string to_ascii_lower(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = lower(c);
    return result;
}

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix)
{
    // The size test must come first: with a longer suffix the subtraction would wrap and substr
    // would throw.
    return text.size() >= suffix.size()
        && equals_ignoring_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

std::string percent_decode(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = core::hex_digit_value(text[i + 1]);
            int low = core::hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                result.push_back(static_cast<char>(high * 16 + low));
                // Skips the two digits. Decoded bytes are not scanned again: "%2541" becomes
                // "%41", not "A".
                i += 2;
                continue;
            }
        }
        result.push_back(text[i]);
    }
    return result;
}

std::string utf8_lossy(std::string_view bytes)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string result;
    result.reserve(bytes.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char lead = byte(i);
        if (lead < 0x80) {
            result.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // Stays 0 for a byte that cannot begin a sequence: a stray continuation byte, 0xC0, 0xC1
        // or anything above 0xF4.
        std::size_t length = 0;
        // The range of the second byte narrows after four leads: E0 and F0 would otherwise admit
        // overlong forms, ED surrogates, and F4 values above U+10FFFF.
        unsigned char second_low = 0x80, second_high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                second_low = 0xA0;
            if (lead == 0xED)
                second_high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                second_low = 0x90;
            if (lead == 0xF4)
                second_high = 0x8F;
        }
        if (length == 0) {
            result.append(replacement);
            ++i;
            continue;
        }
        // Count how many bytes of the sequence are valid; an incomplete run is one replacement.
        std::size_t valid = 1;
        while (valid < length && i + valid < bytes.size()) {
            unsigned char next = byte(i + valid);
            unsigned char low = valid == 1 ? second_low : 0x80;
            unsigned char high = valid == 1 ? second_high : 0xBF;
            if (next < low || next > high)
                break;
            ++valid;
        }
        if (valid == length)
            result.append(bytes.substr(i, length));
        else
            result.append(replacement);
        // Moves past the valid bytes only, at least one, so the byte that broke the sequence is
        // read afresh: E2 82 41 gives one replacement and then "A".
        i += valid;
    }
    return result;
}

std::string_view default_port(std::string_view scheme)
{
    // Compares exactly, so the scheme must already be in lower case, as parse_url leaves it.
    if (scheme == "http" || scheme == "ws")
        return "80";
    if (scheme == "https" || scheme == "wss")
        return "443";
    return {};
}

std::optional<ParsedUrl> parse_url(std::string_view url)
{
    // The first colon ends the scheme whatever follows it, so "localhost:8080" parses as scheme
    // "localhost" with rest "8080" and no authority.
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    std::string_view scheme = url.substr(0, colon);
    if (!((scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z')))
        return std::nullopt;
    if (!std::all_of(scheme.begin(), scheme.end(), is_scheme_char))
        return std::nullopt;

    ParsedUrl parsed;
    parsed.scheme = to_ascii_lower(scheme);
    std::string_view rest = url.substr(colon + 1);
    parsed.rest = std::string(rest);
    // Without "//", as in "mailto:a@b", host, port and path stay empty and only rest holds the
    // remainder.
    if (rest.substr(0, 2) != "//")
        return parsed;

    parsed.has_authority = true;
    rest.remove_prefix(2);
    // The authority is cut off before looking for "@" or ":", so those characters in a path or
    // query cannot change the host.
    std::size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view after
        = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        parsed.has_user_info = true;
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    // A bracketed IPv6 host contains colons of its own, so the port is sought only after "]".
    // "[::1]:8080" gives host "[::1]", brackets kept, and port "8080".
    if (!authority.empty() && authority[0] == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        std::string_view tail = authority.substr(close + 1);
        if (!tail.empty()) {
            if (tail[0] != ':')
                return std::nullopt;
            parsed.port = std::string(tail.substr(1));
        }
    } else if (std::size_t port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
        host = authority.substr(0, port_colon);
        parsed.port = std::string(authority.substr(port_colon + 1));
    }
    // An empty port passes, so "host:" reads the same as "host". A port that is written out is
    // kept even when it is the scheme's default.
    if (!std::all_of(parsed.port.begin(), parsed.port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    parsed.host = to_ascii_lower(host);

    std::size_t path_end = after.find_first_of("?#");
    parsed.path = std::string(after.substr(0, path_end));
    return parsed;
}

} // namespace zorva::config
