/*
 * Parses a semantic version strictly and fills in the program's package details from constants.
 * The parser cuts the text from its right end, the build part first and the pre-release next, so
 * that exactly three dotted numbers must remain. An error quotes the whole version, not the piece
 * that failed.
 */
#include "config/package_info.h"

#include <charconv>

#include "config/identity.h"

namespace zorva::config {

namespace {
// Takes decimal digits only: from_chars accepts no sign or space for an unsigned type, and the end
// check refuses trailing characters. A value beyond 64 bits fails, and so does a leading zero: "0"
// passes, "01" does not.
core::Result<std::uint64_t> parse_number(std::string_view part, std::string_view whole)
{
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || error != std::errc() || end != part.data() + part.size()
        || (part.size() > 1 && part[0] == '0'))
        return core::fail("invalid version \"{}\"", whole);
    return value;
}

bool is_identifier_text(std::string_view text)
{
    if (text.empty())
        return false;
    std::size_t start = 0;
    // The "<=" lets a trailing dot be seen: in "rc." the last start equals the size, and the empty
    // part found there is refused.
    while (start <= text.size()) {
        std::size_t end = text.find('.', start);
        std::string_view part
            = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty())
            return false;
        for (char c : part) {
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
                return false;
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return true;
}
}

core::Result<SemanticVersion> parse_semantic_version(std::string_view text)
{
    SemanticVersion version;
    std::string_view rest = text;
    // The build part goes first because it may hold hyphens: in "1.0.0+a-b" the "-" does not start
    // a pre-release.
    if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        version.build = std::string(rest.substr(plus + 1));
        rest = rest.substr(0, plus);
        if (!is_identifier_text(version.build))
            return core::fail("invalid version \"{}\"", text);
    }
    if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(rest.substr(dash + 1));
        rest = rest.substr(0, dash);
        if (!is_identifier_text(version.pre_release))
            return core::fail("invalid version \"{}\"", text);
    }
    std::size_t first = rest.find('.');
    std::size_t second = first == std::string_view::npos ? first : rest.find('.', first + 1);
    if (second == std::string_view::npos || rest.find('.', second + 1) != std::string_view::npos)
        return core::fail("invalid version \"{}\"", text);
    version.major = TRY(parse_number(rest.substr(0, first), text));
    version.minor = TRY(parse_number(rest.substr(first + 1, second - first - 1), text));
    version.patch = TRY(parse_number(rest.substr(second + 1), text));
    return version;
}

core::Result<PackageInfo> build_package_info()
{
    PackageInfo info;
    info.name = std::string(product_name);
    info.version = TRY(parse_semantic_version(product_version));
    info.authors = "you";
    info.build_package_name = "app";
    info.description
        = "ZORVA desktop: paper stakes on prediction markets, notes and a workspace in one window";
    return info;
}

} // namespace zorva::config
