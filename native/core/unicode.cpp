/*
 * Checks, repairs, trims and lower-cases UTF-8 text, and encodes code points. decode_one is the
 * base: it classes the bytes at one position as a character, an invalid run or a sequence cut off
 * by the end of the input. Its length is at least 1, so the loops that advance by it end.
 * Utf8Carry alone acts on the cut-off case, holding those bytes in m_pending until the next chunk.
 * ICU supplies the White_Space property and the case mapping.
 */
#include "core/unicode.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

namespace zorva::core {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Decoded {
    char32_t code_point; // valid only when `valid`
    std::size_t length; // bytes consumed: the sequence, or its maximal invalid subpart (at least 1)
    bool valid;
    bool truncated; // invalid only because the input ended inside a sequence that could be valid
};

// The valid range of the second byte of a sequence depends on the lead byte (this excludes
// overlongs, surrogates and values above U+10FFFF); the later bytes are always 80..BF.
Decoded decode_one(std::string_view bytes, std::size_t at)
{
    // Bytes are read as unsigned because char may be signed, and a negative value would fail the
    // range tests below.
    auto byte = [&](std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); };
    std::uint8_t lead = byte(at);
    if (lead < 0x80)
        return { lead, 1, true, false };
    std::size_t needed;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    char32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        // Reached by a stray continuation byte (80..BF), by C0 and C1, which could only start
        // overlong forms, and by F5..FF. One byte is consumed.
        return { 0, 1, false, false };
    }
    std::size_t length = 1;
    for (std::size_t k = 0; k < needed; ++k) {
        if (at + length >= bytes.size())
            return { 0, length, false, true };
        std::uint8_t next = byte(at + length);
        // The offending byte is not counted, so it is decoded afresh next: E2 82 41 gives an
        // invalid run of 2, then "A".
        if (next < low || next > high)
            return { 0, length, false, false };
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3F);
        ++length;
        low = 0x80;
        high = 0xBF;
    }
    return { value, length, true, false };
}

// The code point that ends at `end` (exclusive), or nullopt when those bytes are not a valid
// sequence.
std::optional<std::pair<char32_t, std::size_t>> decode_last(std::string_view bytes, std::size_t end)
{
    std::size_t start = end;
    // Steps back over continuation bytes to a possible lead byte, at most four bytes, the longest
    // sequence. `end` must be above 0, which the trimming loop ensures.
    for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
        start = end - back;
        if ((static_cast<std::uint8_t>(bytes[start]) & 0xC0) != 0x80)
            break;
    }
    Decoded decoded = decode_one(bytes, start);
    // The sequence must stop exactly at `end`: in 41 80 the step back finds "A", whose length of 1
    // leaves the stray 80 over, so there is no character to report.
    if (!decoded.valid || start + decoded.length != end)
        return std::nullopt;
    return std::pair { decoded.code_point, decoded.length };
}

} // namespace

bool is_white_space(char32_t code_point)
{
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_WHITE_SPACE);
}

std::string_view trim_white_space(std::string_view utf8)
{
    std::size_t begin = 0;
    while (begin < utf8.size()) {
        Decoded decoded = decode_one(utf8, begin);
        if (!decoded.valid || !is_white_space(decoded.code_point))
            break;
        begin += decoded.length;
    }
    std::size_t end = utf8.size();
    // Stopping at `begin` keeps an all-white string from being trimmed twice; it gives an empty
    // view. The result points into the caller's bytes and lives no longer than they do.
    while (end > begin) {
        auto last = decode_last(utf8, end);
        if (!last || !is_white_space(last->first))
            break;
        end -= last->second;
    }
    return utf8.substr(begin, end - begin);
}

std::string to_lower_full(std::string_view utf8)
{
    std::string input = is_valid_utf8(utf8) ? std::string(utf8) : lossy_utf8(utf8);
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: no Turkish or Lithuanian rules, whatever the user's locale is.
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(
        ucasemap_open("", U_FOLD_CASE_DEFAULT, &status), ucasemap_close);
    if (U_FAILURE(status))
        return input;
    // Lower-casing can lengthen the text, hence the spare room. If that is too little, ICU reports
    // the length it needs and the second attempt uses a buffer of that size.
    std::string out(input.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
            input.data(), static_cast<int32_t>(input.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status))
            return input;
        // A result that exactly fills the buffer raises only ICU's "not terminated" warning, which
        // U_FAILURE does not count; the length given here takes the place of a terminator.
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return input;
}

std::string lossy_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        Decoded decoded = decode_one(bytes, at);
        if (decoded.valid)
            out.append(bytes.substr(at, decoded.length));
        else
            out.append(kReplacement);
        at += decoded.length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t code_point)
{
    // The lead byte carries the top bits and each later byte six more: U+20AC takes the three-byte
    // branch and gives E2 82 AC.
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

bool is_valid_utf8(std::string_view bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Stores are mostly ASCII: skip it eight bytes at a time.
        while (at + 8 <= bytes.size()) {
            std::uint64_t word;
            // memcpy because the position may not be aligned for a 64-bit read. The mask tests the
            // top bit of all eight bytes, so byte order does not matter.
            std::memcpy(&word, bytes.data() + at, sizeof word);
            if (word & 0x8080808080808080ULL)
                break;
            at += 8;
        }
        if (at >= bytes.size())
            break;
        // Takes singly the ASCII bytes that precede a non-ASCII one in its block of eight, and
        // those of a tail shorter than eight.
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        Decoded decoded = decode_one(bytes, at);
        if (!decoded.valid)
            return false;
        at += decoded.length;
    }
    return true;
}

std::string Utf8Carry::feed(std::string_view chunk)
{
    // Kept bytes come first, so a split character is decoded whole: E2 82 returns nothing and
    // stays pending, then AC completes U+20AC.
    m_pending.append(chunk);
    std::string_view bytes = m_pending;
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        Decoded decoded = decode_one(bytes, at);
        if (decoded.truncated)
            break;
        if (decoded.valid)
            out.append(bytes.substr(at, decoded.length));
        else
            out.append(kReplacement);
        at += decoded.length;
    }
    // Only now may m_pending change, since `bytes` is a view of it. What stays is the cut-off
    // sequence, or nothing.
    m_pending.erase(0, at);
    return out;
}

std::string Utf8Carry::finish()
{
    // The kept bytes form one cut-off sequence, so they become a single U+FFFD. Clearing them
    // leaves the object ready for another stream.
    std::string out = lossy_utf8(m_pending);
    m_pending.clear();
    return out;
}

} // namespace zorva::core
