/*
 * Picks a MIME type from a file's leading bytes, its path, or both. choose_mime sets the order: an
 * ".svg" path first, then the signatures in sniff_mime, then mime_from_path, which has an answer
 * for any path. The first signature that matches wins, and the looser HTML test comes last. The
 * returned views point at string literals, so they outlive the arguments.
 */
#include "config/mime.h"

#include <array>
#include <utility>

#include "config/url.h"

namespace zorva::config {

namespace {
// Content that is too short gives false, so callers need no length check of their own.
bool starts_with_bytes(std::string_view content, std::string_view prefix, std::size_t offset = 0)
{
    return content.size() >= offset + prefix.size() && content.substr(offset, prefix.size()) == prefix;
}

// Plain char may be signed, and a 0xFF byte would then compare as -1. The caller checks the length
// first.
unsigned char at(std::string_view content, std::size_t i)
{
    return static_cast<unsigned char>(content[i]);
}

// An HTML document: after white space, one of the tags that open a page, followed by a space
// or ">" (the usual sniffing rule).
bool looks_like_html(std::string_view content)
{
    std::size_t start = 0;
    // A UTF-8 byte order mark may stand before the white space.
    if (starts_with_bytes(content, "\xEF\xBB\xBF"))
        start = 3;
    while (start < content.size()
        && (content[start] == ' ' || content[start] == '\t' || content[start] == '\n'
            || content[start] == '\r' || content[start] == '\f'))
        ++start;
    static constexpr std::string_view tags[] = { "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME",
        "<H1", "<DIV", "<FONT", "<TABLE", "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--" };
    for (auto tag : tags) {
        // One character past the tag is read below, so it must exist: a lone "<P" at the end of
        // the content is not recognised.
        if (content.size() < start + tag.size() + 1)
            continue;
        if (!equals_ignoring_ascii_case(content.substr(start, tag.size()), tag))
            continue;
        // Without this test "<A" would match "<article>" and "<B" would match "<base>".
        char next = content[start + tag.size()];
        if (next == ' ' || next == '>')
            return true;
    }
    return false;
}
}

std::optional<std::string_view> sniff_mime(std::string_view content)
{
    if (starts_with_bytes(content, "\x89PNG\r\n\x1A\n"))
        return "image/png";
    if (content.size() >= 3 && at(content, 0) == 0xFF && at(content, 1) == 0xD8 && at(content, 2) == 0xFF)
        return "image/jpeg";
    if (starts_with_bytes(content, "GIF87a") || starts_with_bytes(content, "GIF89a"))
        return "image/gif";
    // RIFF is a container shared by several formats; the name at byte 8, after the four-byte size,
    // tells them apart.
    if (starts_with_bytes(content, "RIFF") && starts_with_bytes(content, "WEBP", 8))
        return "image/webp";
    if (starts_with_bytes(content, "RIFF") && starts_with_bytes(content, "WAVE", 8))
        return "audio/x-wav";
    // Two letters alone could begin ordinary text, so the header's four reserved bytes must be
    // zero too. The explicit length matters: without it the view would stop at the first zero
    // byte, be empty, and match anything.
    if (starts_with_bytes(content, "BM") && starts_with_bytes(content, std::string_view("\0\0\0\0", 4), 6))
        return "image/bmp";
    if (starts_with_bytes(content, std::string_view("\0\0\1\0", 4)))
        return "image/vnd.microsoft.icon";
    // These files open with a four-byte box size, then "ftyp", then a four-letter brand at byte 8.
    // A brand not listed here counts as MP4 video.
    if (starts_with_bytes(content, "ftyp", 4)) {
        if (starts_with_bytes(content, "M4A ", 8))
            return "audio/m4a";
        if (starts_with_bytes(content, "qt  ", 8))
            return "video/quicktime";
        if (starts_with_bytes(content, "avif", 8))
            return "image/avif";
        if (starts_with_bytes(content, "heic", 8))
            return "image/heif";
        return "video/mp4";
    }
    if (starts_with_bytes(content, "\x1A\x45\xDF\xA3"))
        return "video/webm";
    if (starts_with_bytes(content, "OggS"))
        return "audio/ogg";
    if (starts_with_bytes(content, "fLaC"))
        return "audio/x-flac";
    if (starts_with_bytes(content, "ID3"))
        return "audio/mpeg";
    // The second byte separates two formats that share the 0xFF start. 0xF1 & 0xF6 is 0xF0, so it
    // is AAC; 0xFB & 0xF6 is 0xF2, so it falls through, and its layer bits (0xFB & 0x06 = 0x02)
    // make it MPEG audio.
    if (content.size() >= 2 && at(content, 0) == 0xFF) {
        unsigned char second = at(content, 1);
        if ((second & 0xF6) == 0xF0) // ADTS: sync word and layer 0
            return "audio/aac";
        if ((second & 0xE0) == 0xE0 && (second & 0x06) != 0) // MPEG audio frame, layers I to III
            return "audio/mpeg";
    }
    if (starts_with_bytes(content, "wOFF") || starts_with_bytes(content, "wOF2"))
        return "application/font-woff";
    if (starts_with_bytes(content, std::string_view("\0\1\0\0\0", 5)) || starts_with_bytes(content, "OTTO"))
        return "application/font-sfnt";
    if (starts_with_bytes(content, "%PDF-"))
        return "application/pdf";
    if (starts_with_bytes(content, "PK\x03\x04"))
        return "application/zip";
    if (starts_with_bytes(content, "\x1F\x8B"))
        return "application/gzip";
    if (starts_with_bytes(content, std::string_view("\0asm", 4)))
        return "application/wasm";
    if (looks_like_html(content))
        return "text/html";
    return std::nullopt;
}

std::string_view mime_from_path(std::string_view path)
{
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return "application/octet-stream";
    // "app.min.JS" gives "js". A path that ends in "." gives an empty extension, which is not in
    // the table and so ends as "text/html".
    std::string extension = to_ascii_lower(path.substr(dot + 1));
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        { "js", "text/javascript" },
        { "mjs", "text/javascript" },
        { "css", "text/css" },
        { "less", "text/css" },
        { "sass", "text/css" },
        { "styl", "text/css" },
        { "csv", "text/csv" },
        { "html", "text/html" },
        { "ico", "image/vnd.microsoft.icon" },
        { "json", "application/json" },
        { "jsonld", "application/ld+json" },
        { "mp4", "video/mp4" },
        { "bin", "application/octet-stream" },
        { "rtf", "application/rtf" },
        { "svg", "image/svg+xml" },
        { "txt", "text/plain" },
    };
    for (const auto& [name, type] : table) {
        if (extension == name)
            return type;
    }
    return "text/html";
}

std::string_view choose_mime(std::string_view content, std::string_view path)
{
    // SVG is text without a signature in the list above, and one that opens with "<!-- " would be
    // sniffed as HTML, so the name decides first.
    if (ends_with_ignoring_ascii_case(path, ".svg"))
        return mime_from_path(path);
    if (auto sniffed = sniff_mime(content))
        return *sniffed;
    return mime_from_path(path);
}

} // namespace zorva::config
