#pragma once

#include <string>
#include <string_view>

namespace zorva::core {

// The Unicode White_Space property (tab to carriage return, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t code_point);

// `utf8` without White_Space characters at either end. Bytes that are not valid UTF-8 count as
// non-white.
std::string_view trim_white_space(std::string_view utf8);

// Full Unicode lower-casing without locale rules: one character may become several ("İ" becomes
// "i̇") and a final capital sigma becomes "ς". Invalid bytes are replaced as by lossy_utf8.
std::string to_lower_full(std::string_view utf8);

// The bytes as UTF-8, each maximal invalid subpart replaced by one U+FFFD (the Unicode and WHATWG
// recommended practice).
std::string lossy_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of a code point (which the caller has checked is a scalar value).
void append_utf8(std::string& out, char32_t code_point);

// Turns a byte stream read in chunks into UTF-8 text without splitting a character between chunks:
// a multi-byte sequence cut off at the end of a chunk (up to 3 bytes) waits for the next one.
// Everything else is converted as lossy_utf8 does. One stream per object; not thread-safe.
class Utf8Carry {
public:
    // The text of the bytes so far, less a trailing incomplete sequence that is kept back.
    std::string feed(std::string_view chunk);
    // At the end of the stream: what was kept back, a U+FFFD for an incomplete sequence.
    std::string finish();

    std::size_t pending_size() const { return m_pending.size(); }

private:
    std::string m_pending;
};

} // namespace zorva::core
