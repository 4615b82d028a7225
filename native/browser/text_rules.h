#pragma once

// The small text rules of the embedded-browser family.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorva::browser {

// Begins "http://" or "https://", byte for byte and case-sensitively.
bool is_http_address(std::string_view text);

// Begins "browser-" or "bsplit-", byte for byte.
bool is_embedded_browser_label(std::string_view label);
// The embedded browser labels among `labels`, in their order.
std::vector<std::string> embedded_browser_labels(const std::vector<std::string>& labels);

// The two halves of "address U+0001 title": split once at the first U+0001; without one the
// title is nullopt.
struct AddressAndTitle {
    std::string address;
    std::optional<std::string> title;
};
AddressAndTitle split_at_first_separator(std::string_view text);

// The folder name of a label: trimmed, with the characters a file name cannot hold (and control
// characters) replaced by "_"; "webview" for an empty name or one made only of full stops.
std::string sanitize_webview_folder_name(std::string_view label);

// domain U+001F name U+001F path.
std::string cookie_id(std::string_view domain, std::string_view name, std::string_view path);
struct CookieIdParts {
    std::string domain;
    std::string name;
    std::string path;
};
// nullopt unless the trimmed id has exactly two U+001F.
std::optional<CookieIdParts> split_cookie_id(std::string_view id);

} // namespace zorva::browser
