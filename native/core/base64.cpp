#include "core/base64.h"

#include <array>
#include <cstdint>

namespace zorva::core {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;
constexpr char kPad = '=';

constexpr std::array<std::uint8_t, 256> make_decode_table()
{
    std::array<std::uint8_t, 256> table {};
    for (auto& entry : table)
        entry = kInvalid;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}
constexpr auto kDecodeTable = make_decode_table();

std::uint8_t byte_at(std::string_view text, std::size_t index)
{
    return static_cast<unsigned char>(text[index]);
}

Error invalid_symbol(std::size_t offset, std::uint8_t byte)
{
    return fail("Invalid symbol {}, offset {}.", byte, offset);
}

} // namespace

std::string encode_base64(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (std::uint32_t(byte_at(bytes, i)) << 16)
            | (std::uint32_t(byte_at(bytes, i + 1)) << 8) | byte_at(bytes, i + 2);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t group = std::uint32_t(byte_at(bytes, i)) << 16;
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t group
            = (std::uint32_t(byte_at(bytes, i)) << 16) | (std::uint32_t(byte_at(bytes, i + 1)) << 8);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kPad;
    }
    return out;
}

// The order of checks, which decides the message when an input has several faults:
// 1. A length of 4n+1 whose last character is neither "=" nor in the alphabet: "Invalid symbol" for
//    that last character, before anything else (a stray line break at the end is the usual cause).
// 2. Every group but the last (the last one to four characters) is checked left to right: the first
//    character outside the alphabet, "=" included, is "Invalid symbol" at its offset.
// 3. The last group, left to right: "=" in its first or second place, a character outside the
//    alphabet, or a symbol after "=" (reported at the first "="), is "Invalid symbol".
// 4. A last group of a single symbol: "Invalid input length: <length>".
// 5. Symbols plus "=" not a multiple of four (missing, extra or misplaced padding): "Invalid padding".
// 6. Non-zero bits in the last symbol beyond the final whole byte: "Invalid last symbol".
Result<std::string> decode_base64(std::string_view text)
{
    const std::size_t length = text.size();
    if (length == 0)
        return std::string();
    const std::size_t remainder = length % 4;

    if (remainder == 1) {
        std::uint8_t last = byte_at(text, length - 1);
        if (last != kPad && kDecodeTable[last] == kInvalid)
            return invalid_symbol(length - 1, last);
    }

    // The last group may hold padding, so it is decoded apart even when it is complete.
    const std::size_t body_length = length - remainder - (remainder == 0 ? 4 : 0);

    std::string out;
    out.reserve(length / 4 * 3);
    for (std::size_t i = 0; i < body_length; i += 4) {
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::uint8_t byte = byte_at(text, i + k);
            std::uint8_t value = kDecodeTable[byte];
            if (value == kInvalid)
                return invalid_symbol(i + k, byte);
            group = (group << 6) | value;
        }
        out += static_cast<char>((group >> 16) & 0xff);
        out += static_cast<char>((group >> 8) & 0xff);
        out += static_cast<char>(group & 0xff);
    }

    std::uint8_t symbols[4] = {};
    std::size_t symbol_count = 0;
    std::size_t padding_count = 0;
    std::size_t first_padding = 0;
    std::uint8_t last_symbol = 0;
    for (std::size_t index = body_length; index < length; ++index) {
        std::uint8_t byte = byte_at(text, index);
        std::size_t place = index - body_length;
        if (byte == kPad) {
            if (place < 2)
                return invalid_symbol(index, byte);
            if (padding_count == 0)
                first_padding = index;
            ++padding_count;
            continue;
        }
        if (padding_count > 0)
            return invalid_symbol(first_padding, kPad);
        std::uint8_t value = kDecodeTable[byte];
        if (value == kInvalid)
            return invalid_symbol(index, byte);
        last_symbol = byte;
        symbols[symbol_count++] = value;
    }

    if (symbol_count < 2)
        return fail("Invalid input length: {}", body_length + symbol_count);
    if ((padding_count + symbol_count) % 4 != 0)
        return fail_text("Invalid padding");

    const std::size_t whole_bytes = symbol_count * 6 / 8;
    std::uint32_t bits = (std::uint32_t(symbols[0]) << 26) | (std::uint32_t(symbols[1]) << 20)
        | (std::uint32_t(symbols[2]) << 14) | (std::uint32_t(symbols[3]) << 8);
    std::uint32_t unused_mask = ~std::uint32_t(0) >> (whole_bytes * 8);
    if ((bits & unused_mask) != 0)
        return fail("Invalid last symbol {}, offset {}.", last_symbol, body_length + symbol_count - 1);

    for (std::size_t k = 0; k < whole_bytes; ++k)
        out += static_cast<char>((bits >> (24 - 8 * k)) & 0xff);
    return out;
}

} // namespace zorva::core
