#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorva::config {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
std::string to_ascii_lower(std::string_view text);
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix);

// Turns every "%XY" with two hex digits into its byte; any other "%" stays as it is.
// The result is raw bytes and may not be valid UTF-8.
std::string percent_decode(std::string_view text);

// Replaces each maximal invalid UTF-8 subsequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The parts of an absolute URL that decide where it leads. Scheme and host are lower case;
// port is empty when the URL names none.
struct ParsedUrl {
    std::string scheme;
    std::string host;
    std::string port;
    bool has_authority = false;
    bool has_user_info = false;
    std::string path; // from the first "/" after the authority up to "?" or "#"
    std::string rest; // everything after the scheme's ":" (for schemes without authority)
};

// nullopt when the text has no valid scheme.
std::optional<ParsedUrl> parse_url(std::string_view url);

// The port that a URL of this scheme uses when it names none; empty when the scheme has no default.
std::string_view default_port(std::string_view scheme);

} // namespace zorva::config
