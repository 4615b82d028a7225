#include "core/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/json_bytes.h"
#include "core/json_describe.h"
#include "core/text.h"
#include "core/unicode.h"

namespace zorva::core::json {

namespace {
constexpr std::string_view kEofValue = kEofWhileParsingValue;
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kControlCharacter
    = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kInvalidUnicodeCodePoint = "invalid unicode code point";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

bool is_white_space(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The character a one-letter escape (`\n` and the like) stands for; nullopt for any other letter,
// `u` included.
std::optional<char> short_escape(char letter)
{
    switch (letter) {
    case '"':
    case '\\':
    case '/':
        return letter;
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return std::nullopt;
    }
}

// The three literal names, known by their first letter.
struct Literal {
    std::string_view rest; // after the first letter
    std::string_view description; // as a wrong-type message names it
};
std::optional<Literal> literal_starting(char first)
{
    switch (first) {
    case 'n':
        return Literal { "ull", "null" };
    case 't':
        return Literal { "rue", "boolean `true`" };
    case 'f':
        return Literal { "alse", "boolean `false`" };
    default:
        return std::nullopt;
    }
}
}

Position TextReader::position_of(std::size_t index) const
{
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < index && i < m_text.size(); ++i) {
        if (m_text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return { line, index - line_start };
}

Error TextReader::error(std::string_view message)
{
    m_error_position = position_of(m_index);
    return Error { std::string(message) };
}

Error TextReader::peek_error(std::string_view message)
{
    m_error_position = position_of(std::min(m_index + 1, m_text.size()));
    return Error { std::string(message) };
}

Error TextReader::fix_position(Error error)
{
    if (!m_error_position)
        m_error_position = position_of(m_index);
    return error;
}

std::string TextReader::final_text(const Error& error) const
{
    if (!m_error_position)
        return error.text;
    return fmt::format(
        "{} at line {} column {}", error.text, m_error_position->line, m_error_position->column);
}

std::optional<char> TextReader::peek() const
{
    if (m_index < m_text.size())
        return m_text[m_index];
    return std::nullopt;
}

std::optional<char> TextReader::peek_after_white_space()
{
    while (m_index < m_text.size() && is_white_space(m_text[m_index]))
        ++m_index;
    return peek();
}

Result<void> TextReader::end()
{
    if (peek_after_white_space())
        return peek_error(kTrailingCharacters);
    return success();
}

Result<void> TextReader::enter_container()
{
    if (--m_remaining_depth == 0)
        return peek_error(kRecursionLimit);
    return success();
}

Result<void> TextReader::parse_ident(std::string_view rest)
{
    for (char expected : rest) {
        if (m_index >= m_text.size())
            return error(kEofValue);
        char next = m_text[m_index++];
        if (next != expected)
            return error(kExpectedIdent);
    }
    return success();
}

Result<std::uint16_t> TextReader::decode_hex_escape()
{
    if (m_text.size() - m_index < 4) {
        m_index = m_text.size();
        return error(kEofString);
    }
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        // Reported just past the first character that is not a hex digit.
        int digit = hex_digit_value(m_text[m_index++]);
        if (digit < 0)
            return error(kInvalidEscape);
        value = value * 16 + digit;
    }
    return static_cast<std::uint16_t>(value);
}

// After the backslash.
Result<void> TextReader::parse_escape(std::string& out)
{
    if (m_index >= m_text.size())
        return error(kEofString);
    char c = m_text[m_index++];
    if (auto decoded = short_escape(c)) {
        out += *decoded;
        return success();
    }
    if (c != 'u')
        return error(kInvalidEscape);
    std::uint16_t first = TRY(decode_hex_escape());
    if (first >= 0xDC00 && first <= 0xDFFF)
        return error(kLoneLeadingSurrogate);
    if (first < 0xD800 || first > 0xDBFF) {
        append_utf8(out, first);
        return success();
    }
    // A leading surrogate must be followed by an escaped trailing one; a wrong byte is reported
    // just past itself.
    auto expect = [&](char wanted) -> Result<void> {
        if (m_index >= m_text.size())
            return error(kEofString);
        if (m_text[m_index++] != wanted)
            return error(kUnexpectedEndOfHexEscape);
        return success();
    };
    TRY(expect('\\'));
    TRY(expect('u'));
    std::uint16_t second = TRY(decode_hex_escape());
    if (second < 0xDC00 || second > 0xDFFF)
        return error(kLoneLeadingSurrogate);
    append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(first) - 0xD800) << 10) + (second - 0xDC00));
    return success();
}

Result<std::string> TextReader::parse_string()
{
    std::string out;
    // Escapes always decode to valid UTF-8, so checking the raw runs checks the whole text.
    bool valid_utf8 = true;
    while (true) {
        // Arguments carry long texts: the run up to the next quote, escape or control character is
        // found eight bytes at a time and taken in one piece.
        std::size_t start = m_index;
        auto stop = find_special_byte_noting_ascii(m_text, m_index);
        m_index = stop.at;
        std::string_view run = m_text.substr(start, m_index - start);
        if (valid_utf8 && !stop.ascii_before && !is_valid_utf8(run))
            valid_utf8 = false;
        out.append(run);
        if (m_index >= m_text.size())
            return error(kEofString);
        char c = m_text[m_index];
        if (c == '"') {
            ++m_index;
            // Checked once the string is complete, so reported just past its closing quote.
            if (!valid_utf8)
                return error(kInvalidUnicodeCodePoint);
            return out;
        }
        if (c == '\\') {
            ++m_index;
            TRY(parse_escape(out));
            continue;
        }
        ++m_index;
        return error(kControlCharacter);
    }
}

Result<void> TextReader::skip_string()
{
    while (true) {
        m_index = find_special_byte(m_text, m_index);
        if (m_index >= m_text.size())
            return error(kEofString);
        char c = m_text[m_index];
        // A control character in a skipped string is reported at itself, not past it.
        if (c != '"' && c != '\\')
            return error(kControlCharacter);
        ++m_index;
        if (c == '"')
            return success();
        if (m_index >= m_text.size())
            return error(kEofString);
        char escape = m_text[m_index++];
        if (escape == 'u')
            TRY(decode_hex_escape()); // not decoded, so its surrogates are not paired
        else if (!short_escape(escape))
            return error(kInvalidEscape);
    }
}

Result<TextReader::Number> TextReader::parse_number()
{
    std::size_t start = m_index;
    bool negative = false;
    if (peek() == '-') {
        negative = true;
        ++m_index;
    }
    if (m_index >= m_text.size())
        return error(kEofValue);
    char first = m_text[m_index++];
    bool is_float = false;
    bool overflow = false;
    std::uint64_t significand = 0;
    if (first == '0') {
        if (peek() && is_digit(*peek()))
            return peek_error(kInvalidNumber);
    } else if (first >= '1' && first <= '9') {
        significand = first - '0';
        while (peek() && is_digit(*peek())) {
            auto digit = static_cast<std::uint64_t>(*peek() - '0');
            if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                overflow = true;
            else
                significand = significand * 10 + digit;
            ++m_index;
        }
    } else {
        return error(kInvalidNumber);
    }
    if (peek() == '.') {
        is_float = true;
        ++m_index;
        bool any_digit = false;
        while (peek() && is_digit(*peek())) {
            ++m_index;
            any_digit = true;
        }
        if (!any_digit) {
            if (peek())
                return peek_error(kInvalidNumber);
            return peek_error(kEofValue);
        }
    }
    if (peek() == 'e' || peek() == 'E') {
        is_float = true;
        ++m_index;
        if (peek() == '+' || peek() == '-')
            ++m_index;
        if (m_index >= m_text.size())
            return error(kEofValue);
        char digit = m_text[m_index++];
        if (!is_digit(digit))
            return error(kInvalidNumber);
        while (peek() && is_digit(*peek()))
            ++m_index;
    }
    Number number;
    if (!is_float && !overflow) {
        if (!negative) {
            number.kind = Number::Kind::Unsigned;
            number.unsigned_value = significand;
            return number;
        }
        if (significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
            && significand != 0) {
            number.kind = Number::Kind::Signed;
            number.signed_value = static_cast<std::int64_t>(0 - significand);
            return number;
        }
        // -0 and integers below the signed range are read as floats.
    }
    std::string digits(m_text.substr(start, m_index - start));
    double value = std::strtod(digits.c_str(), nullptr);
    if (std::isinf(value))
        return error(kNumberOutOfRange);
    number.kind = Number::Kind::Float;
    number.float_value = value;
    return number;
}

Result<void> TextReader::skip_number()
{
    if (peek() == '-')
        ++m_index;
    char first = m_index < m_text.size() ? m_text[m_index] : '\0';
    if (m_index < m_text.size())
        ++m_index;
    if (first == '0') {
        if (peek() && is_digit(*peek()))
            return peek_error(kInvalidNumber);
    } else if (first >= '1' && first <= '9') {
        while (peek() && is_digit(*peek()))
            ++m_index;
    } else {
        return error(kInvalidNumber);
    }
    if (peek() == '.') {
        ++m_index;
        bool any_digit = false;
        while (peek() && is_digit(*peek())) {
            ++m_index;
            any_digit = true;
        }
        if (!any_digit)
            return peek_error(kInvalidNumber);
    }
    if (peek() == 'e' || peek() == 'E') {
        ++m_index;
        if (peek() == '+' || peek() == '-')
            ++m_index;
        char digit = m_index < m_text.size() ? m_text[m_index] : '\0';
        if (m_index < m_text.size())
            ++m_index;
        if (!is_digit(digit))
            return error(kInvalidNumber);
        while (peek() && is_digit(*peek()))
            ++m_index;
    }
    return success();
}

Error TextReader::peek_invalid_type(std::string_view expected)
{
    auto peek = peek_after_white_space();
    if (!peek)
        return peek_error(kExpectedValue);
    if (auto literal = literal_starting(*peek)) {
        eat();
        auto ident = parse_ident(literal->rest);
        if (!ident.ok())
            return ident.take_error();
        return invalid_type(literal->description, expected);
    }
    switch (*peek) {
    case '"': {
        eat();
        auto text = parse_string();
        if (!text.ok())
            return text.take_error();
        return invalid_type(describe_string(text.value()), expected);
    }
    case '[':
        return invalid_type("sequence", expected);
    case '{':
        return invalid_type("map", expected);
    default:
        if (*peek == '-' || is_digit(*peek)) {
            auto number = parse_number();
            if (!number.ok())
                return number.take_error();
            const Number& n = number.value();
            if (n.kind == Number::Kind::Unsigned)
                return invalid_type(fmt::format("integer `{}`", n.unsigned_value), expected);
            if (n.kind == Number::Kind::Signed)
                return invalid_type(fmt::format("integer `{}`", n.signed_value), expected);
            return invalid_type(describe_float(n.float_value), expected);
        }
        return peek_error(kExpectedValue);
    }
}

namespace {
// Steps over the comma before a container's next item: the item's first byte, or nullopt at the
// closing bracket. `first` is the container's own flag, cleared once its first item is reached.
Result<std::optional<char>> next_item(TextReader& reader, bool& first, char close, std::string_view eof_text,
    std::string_view comma_or_end_text)
{
    auto peek = reader.peek_after_white_space();
    if (!peek)
        return reader.peek_error(eof_text);
    if (*peek == close)
        return std::optional<char> {};
    if (*peek == ',' && !first) {
        reader.eat();
        peek = reader.peek_after_white_space();
    } else if (first) {
        first = false;
    } else {
        return reader.peek_error(comma_or_end_text);
    }
    if (!peek)
        return reader.peek_error(kEofValue);
    if (*peek == close)
        return reader.peek_error(kTrailingComma);
    return peek;
}
}

Result<bool> TextReader::Sequence::next()
{
    return TRY(next_item(m_reader, m_first, ']', kEofList, kExpectedListCommaOrEnd)).has_value();
}

Result<std::optional<std::string>> TextReader::Map::next_key()
{
    auto peek = TRY(next_item(m_reader, m_first, '}', kEofObject, kExpectedObjectCommaOrEnd));
    if (!peek)
        return std::optional<std::string> {};
    if (*peek != '"')
        return m_reader.peek_error(kKeyMustBeString);
    m_reader.eat();
    return std::optional<std::string>(TRY(m_reader.parse_string()));
}

Result<void> TextReader::Map::colon()
{
    auto peek = m_reader.peek_after_white_space();
    if (!peek)
        return m_reader.peek_error(kEofObject);
    if (*peek != ':')
        return m_reader.peek_error(kExpectedColon);
    m_reader.eat();
    return success();
}

Result<void> TextReader::end_sequence()
{
    auto peek = peek_after_white_space();
    if (!peek)
        return peek_error(kEofList);
    if (*peek == ']') {
        eat();
        return success();
    }
    if (*peek == ',') {
        eat();
        if (peek_after_white_space() == ']')
            return peek_error(kTrailingComma);
    }
    return peek_error(kTrailingCharacters);
}

Result<void> TextReader::end_map()
{
    auto peek = peek_after_white_space();
    if (!peek)
        return peek_error(kEofObject);
    if (*peek == '}') {
        eat();
        return success();
    }
    if (*peek == ',')
        return peek_error(kTrailingComma);
    return peek_error(kTrailingCharacters);
}

Result<JsonValue> TextReader::parse_value()
{
    auto peek = peek_after_white_space();
    if (!peek)
        return peek_error(kEofValue);
    auto value = parse_value_at(*peek);
    if (!value.ok())
        return fix_position(value.take_error());
    return value;
}

Result<JsonValue> TextReader::parse_value_at(char peek)
{
    if (auto literal = literal_starting(peek)) {
        eat();
        TRY(parse_ident(literal->rest));
        return peek == 'n' ? JsonValue(nullptr) : JsonValue(peek == 't');
    }
    switch (peek) {
    case '"':
        eat();
        return JsonValue(TRY(parse_string()));
    case '[':
        return read_container<JsonValue>(*this, '[', "", [&]() -> Result<JsonValue> {
            JsonValue array = JsonValue::array();
            Sequence sequence(*this);
            while (TRY(sequence.next()))
                array.push_back(TRY(parse_value()));
            return array;
        });
    case '{':
        return read_container<JsonValue>(*this, '{', "", [&]() -> Result<JsonValue> {
            JsonValue object = JsonValue::object();
            Map map(*this);
            while (auto key = TRY(map.next_key())) {
                TRY(map.colon());
                // A repeated key keeps its last value.
                object[*key] = TRY(parse_value());
            }
            return object;
        });
    default:
        if (peek == '-' || is_digit(peek)) {
            Number number = TRY(parse_number());
            if (number.kind == Number::Kind::Unsigned)
                return JsonValue(number.unsigned_value);
            if (number.kind == Number::Kind::Signed)
                return JsonValue(number.signed_value);
            return JsonValue(number.float_value);
        }
        return peek_error(kExpectedValue);
    }
}

// Skips one value without building it. It keeps its own stack of open brackets, so deep
// nesting in a skipped value costs memory, not native stack.
Result<void> TextReader::skip_value()
{
    std::vector<char> open;
    auto closes
        = [&](char c) { return (c == ']' && open.back() == '[') || (c == '}' && open.back() == '{'); };
    auto eof_text = [&] { return open.back() == '[' ? kEofList : kEofObject; };
    // After a complete value: close what it ends; true when the outermost value is done.
    auto after_value = [&]() -> Result<bool> {
        while (!open.empty()) {
            auto next = peek_after_white_space();
            if (!next)
                return peek_error(eof_text());
            if (*next == ',') {
                eat();
                return false;
            }
            if (!closes(*next))
                return peek_error(open.back() == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
            eat();
            open.pop_back();
        }
        return true;
    };
    while (true) {
        auto peek = peek_after_white_space();
        if (!peek)
            return peek_error(kEofValue);
        bool complete = true;
        switch (*peek) {
        case 'n':
        case 't':
        case 'f':
            eat();
            TRY(parse_ident(literal_starting(*peek)->rest));
            break;
        case '"':
            eat();
            TRY(skip_string());
            break;
        case '[':
        case '{': {
            open.push_back(*peek);
            eat();
            auto next = peek_after_white_space();
            if (!next)
                return peek_error(eof_text());
            if (closes(*next)) {
                eat();
                open.pop_back();
            } else {
                complete = false;
            }
            break;
        }
        default:
            if (*peek != '-' && !is_digit(*peek))
                return peek_error(kExpectedValue);
            TRY(skip_number());
        }
        if (complete && TRY(after_value()))
            return success();
        if (open.back() == '{') {
            auto key = peek_after_white_space();
            if (!key)
                return peek_error(kEofObject);
            if (*key != '"')
                return peek_error(kKeyMustBeString);
            eat();
            TRY(skip_string());
            auto colon = peek_after_white_space();
            if (!colon)
                return peek_error(kEofObject);
            if (*colon != ':')
                return peek_error(kExpectedColon);
            eat();
        }
    }
}

} // namespace zorva::core::json
