#pragma once

// The bytes a JSON text's string must escape, and so the bytes a reader of one stops at: control
// characters, the quote and the backslash. Long texts are looked through sixteen bytes at a time
// with the processor's vector compares where it has them (every x86-64 has SSE2), else eight at a
// time in a machine word.

#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorva::core::json {

#if defined(__SSE2__)
// One bit for each of the sixteen bytes at `bytes` that is one of them.
inline unsigned special_byte_mask(__m128i bytes)
{
    __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    // Below 0x20 as unsigned bytes: the smaller of the byte and 0x1f is the byte itself.
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1f)), bytes);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control)));
}
#endif

// Whether any of the eight bytes at `bytes` is one of them. Each test is the usual "has a byte
// below n" word trick, exact for n <= 128.
inline bool has_special_byte(const char* bytes)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    auto below = [&](std::uint64_t value, unsigned n) { return (value - ones * n) & ~value & highs; };
    return below(word, 0x20) | below(word ^ (ones * '"'), 1) | below(word ^ (ones * '\\'), 1);
}

inline bool is_special_byte(char c)
{
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

// Where the first of them is in `text` from `from` on; text.size() when there is none.
inline std::size_t find_special_byte(std::string_view text, std::size_t from)
{
#if defined(__SSE2__)
    for (; from + 16 <= text.size(); from += 16) {
        if (unsigned mask
            = special_byte_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from))))
            return from + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    while (from + 8 <= text.size() && !has_special_byte(text.data() + from))
        from += 8;
    while (from < text.size() && !is_special_byte(text[from]))
        ++from;
    return from;
}

// As find_special_byte; also answers whether every byte before it is ASCII, which needs no further
// check to be valid UTF-8. Looks at each byte once.
struct SpecialByte {
    std::size_t at;
    bool ascii_before;
};
inline SpecialByte find_special_byte_noting_ascii(std::string_view text, std::size_t from)
{
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::uint64_t seen = 0;
#if defined(__SSE2__)
    __m128i seen_blocks = _mm_setzero_si128();
    for (; from + 16 <= text.size(); from += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
        if (unsigned mask = special_byte_mask(bytes)) {
            // The bytes after the stop count too: "not only ASCII" only asks for a check.
            seen_blocks = _mm_or_si128(seen_blocks, bytes);
            return { from + static_cast<std::size_t>(__builtin_ctz(mask)),
                _mm_movemask_epi8(seen_blocks) == 0 };
        }
        seen_blocks = _mm_or_si128(seen_blocks, bytes);
    }
    if (_mm_movemask_epi8(seen_blocks) != 0)
        seen = highs;
#endif
    while (from + 8 <= text.size() && !has_special_byte(text.data() + from)) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + from, sizeof word);
        seen |= word;
        from += 8;
    }
    while (from < text.size() && !is_special_byte(text[from]))
        seen |= static_cast<unsigned char>(text[from++]);
    return { from, (seen & highs) == 0 };
}

} // namespace zorva::core::json
