#pragma once

// The bytes a JSON text's string must escape, and so the bytes a reader of one stops at: control
// characters, the quote and the backslash. Long texts are looked through eight bytes at a time.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace zorva::core::json {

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
