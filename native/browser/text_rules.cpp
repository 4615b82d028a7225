/*
 * Tests, cleans, joins and splits short strings for the embedded browser, keeping no state between
 * calls. The prefix tests compare bytes; the folder-name cleaner decodes UTF-8 through
 * next_code_point, because it has to judge whole characters. U+0001 divides an address from a
 * title, and U+001F divides the parts of a cookie id, which cookie_id joins and split_cookie_id
 * takes apart.
 */
#include "browser/text_rules.h"

#include "core/unicode.h"

namespace zorva::browser {

namespace {
constexpr char kReportSeparator = '\x01';
constexpr char kIdSeparator = '\x1f';

// Decodes one UTF-8 character at `position`; invalid bytes come back one at a time as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& position)
{
    // `position` must be below text.size(); there is no check here.
    auto byte = static_cast<unsigned char>(text[position]);
    int length = byte < 0x80  ? 1
        : (byte >> 5) == 0x6  ? 2
        : (byte >> 4) == 0xe  ? 3
        : (byte >> 3) == 0x1e ? 4
                              : 0;
    // A stray continuation byte, an impossible lead byte or a character cut off by the end.
    // Stepping one byte keeps the caller's loop moving.
    if (length == 0 || position + length > text.size()) {
        ++position;
        return 0xFFFD;
    }
    // The mask drops the length bits of the lead byte: for 0xC3 0xA9 it is 0x1f, leaving 3, and (3
    // << 6) | 0x29 gives U+00E9.
    char32_t code = length == 1 ? byte : byte & (0x7f >> length);
    for (int i = 1; i < length; ++i) {
        auto continuation = static_cast<unsigned char>(text[position + i]);
        // Only the lead byte is skipped, since the byte that broke the sequence may start a valid
        // character.
        if ((continuation & 0xc0) != 0x80) {
            ++position;
            return 0xFFFD;
        }
        code = (code << 6) | (continuation & 0x3f);
    }
    position += length;
    return code;
}
}

bool is_http_address(std::string_view text)
{
    return text.starts_with("http://") || text.starts_with("https://");
}

bool is_embedded_browser_label(std::string_view label)
{
    return label.starts_with("browser-") || label.starts_with("bsplit-");
}

std::vector<std::string> embedded_browser_labels(const std::vector<std::string>& labels)
{
    std::vector<std::string> kept;
    for (const auto& label : labels)
        if (is_embedded_browser_label(label))
            kept.push_back(label);
    return kept;
}

AddressAndTitle split_at_first_separator(std::string_view text)
{
    auto position = text.find(kReportSeparator);
    if (position == std::string_view::npos)
        return { std::string(text), std::nullopt };
    // Later separators stay in the title, and a separator at the very end gives an empty title,
    // not nullopt.
    return { std::string(text.substr(0, position)), std::string(text.substr(position + 1)) };
}

std::string sanitize_webview_folder_name(std::string_view label)
{
    std::string_view trimmed = core::trim_white_space(label);
    std::string name;
    std::size_t position = 0;
    while (position < trimmed.size()) {
        // Kept so that the original bytes can be copied. Testing single bytes for 0x80 to 0x9f
        // would damage characters such as U+00C0, whose second byte is 0x80.
        std::size_t start = position;
        char32_t code = next_code_point(trimmed, position);
        bool replaced = code <= 0x1f || (code >= 0x7f && code <= 0x9f) || code == U'"' || code == U'*'
            || code == U'/' || code == U':' || code == U'<' || code == U'>' || code == U'?' || code == U'\\'
            || code == U'|';
        if (replaced)
            name += '_';
        else
            name.append(trimmed.substr(start, position - start));
    }
    // True for an empty name as well as for "." and "..", which would name existing directories.
    if (name.find_first_not_of('.') == std::string::npos)
        return "webview";
    return name;
}

std::string cookie_id(std::string_view domain, std::string_view name, std::string_view path)
{
    std::string id;
    // The 2 is for the separators. The parts are not escaped, so one that contains U+001F gives an
    // id that split_cookie_id rejects.
    id.reserve(domain.size() + name.size() + path.size() + 2);
    id.append(domain);
    id += kIdSeparator;
    id.append(name);
    id += kIdSeparator;
    id.append(path);
    return id;
}

std::optional<CookieIdParts> split_cookie_id(std::string_view id)
{
    std::string_view trimmed = core::trim_white_space(id);
    auto first = trimmed.find(kIdSeparator);
    if (first == std::string_view::npos)
        return std::nullopt;
    auto second = trimmed.find(kIdSeparator, first + 1);
    // `second` is tested first because npos + 1 wraps to 0 and would search from the start again.
    if (second == std::string_view::npos || trimmed.find(kIdSeparator, second + 1) != std::string_view::npos)
        return std::nullopt;
    return CookieIdParts { std::string(trimmed.substr(0, first)),
        std::string(trimmed.substr(first + 1, second - first - 1)), std::string(trimmed.substr(second + 1)) };
}

} // namespace zorva::browser
