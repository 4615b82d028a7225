/*
 * Collects the text inside a page's script or style elements in one forward scan, without building
 * a document tree. inline_elements does the scan, and two thin wrappers fix the tag name. Names
 * compare without regard to ASCII case, but the texts are copied byte for byte, since one changed
 * byte would change the hash.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Header-only: used by the asset generator at build time.
namespace zorva::config::html_scripts {

inline char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The needle must already be in lower case, because only the text is folded.
inline std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from)
{
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < needle.size() && lower(text[i + j]) == needle[j])
            ++j;
        if (j == needle.size())
            return i;
    }
    return std::string_view::npos;
}

inline bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The texts of the page's `tag` elements ("script" or "style"; lower case), in document order,
// exactly as the browser hashes them; scripts with a "src" attribute are left out. Comments are
// skipped.
inline std::vector<std::string> inline_elements(std::string_view html, std::string_view tag)
{
    const std::string opening = "<" + std::string(tag);
    const std::string closing = "</" + std::string(tag);
    std::vector<std::string> scripts;
    std::size_t position = 0;
    while (position < html.size()) {
        std::size_t open = html.find('<', position);
        if (open == std::string_view::npos)
            break;
        if (html.substr(open, 4) == "<!--") {
            // An unclosed comment takes the rest of the page, so nothing after it is collected.
            std::size_t close = html.find("-->", open + 4);
            position = close == std::string_view::npos ? html.size() : close + 3;
            continue;
        }
        // The character after the name must exist and must end it, so "<scripts>" is not taken for
        // "<script>".
        std::size_t name_end = open + opening.size();
        if (name_end >= html.size() || find_ignoring_case(html.substr(open, opening.size()), opening, 0) != 0
            || !(is_space(html[name_end]) || html[name_end] == '>' || html[name_end] == '/')) {
            position = open + 1;
            continue;
        }
        // Walk the attributes up to the tag's ">", minding quoted values.
        bool has_source = false;
        std::size_t i = name_end;
        while (i < html.size() && html[i] != '>') {
            if (is_space(html[i]) || html[i] == '/') {
                ++i;
                continue;
            }
            // A stray "=" gives an empty name here and is consumed below as the start of a value,
            // so the loop still moves on.
            std::size_t name_start = i;
            while (
                i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/')
                ++i;
            std::string name;
            for (std::size_t k = name_start; k < i; ++k)
                name.push_back(lower(html[k]));
            // The whole name is compared, so "data-src" does not count as a source.
            if (name == "src")
                has_source = true;
            while (i < html.size() && is_space(html[i]))
                ++i;
            if (i < html.size() && html[i] == '=') {
                ++i;
                while (i < html.size() && is_space(html[i]))
                    ++i;
                if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                    char quote = html[i];
                    // A ">" inside quotes does not end the tag: after data-a="x>y" the walk goes
                    // on behind the closing quote. Without that quote it runs to the end of the
                    // page and the element is dropped.
                    std::size_t close = html.find(quote, i + 1);
                    i = close == std::string_view::npos ? html.size() : close + 1;
                } else {
                    while (i < html.size() && !is_space(html[i]) && html[i] != '>')
                        ++i;
                }
            }
        }
        if (i >= html.size())
            break;
        std::size_t body_start = i + 1;
        // The ">" is not part of the search, so "</script >" ends the body too. Without a closing
        // tag the body runs to the end of the page.
        std::size_t body_end = find_ignoring_case(html, closing, body_start);
        if (body_end == std::string_view::npos)
            body_end = html.size();
        if (!has_source || tag != "script")
            scripts.emplace_back(html.substr(body_start, body_end - body_start));
        // Going on from the closing tag skips the body, so a "<script" written inside a script's
        // text does not open another element.
        position = body_end;
    }
    return scripts;
}

inline std::vector<std::string> inline_scripts(std::string_view html)
{
    return inline_elements(html, "script");
}

inline std::vector<std::string> inline_styles(std::string_view html)
{
    return inline_elements(html, "style");
}

} // namespace zorva::config::html_scripts
