#pragma once

// The strict text reader: JSON text token by token, with the exact messages and positions users
// see (" at line L column C").

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_value.h"
#include "core/result.h"

namespace zorva::core::json {

inline constexpr std::string_view kEofWhileParsingValue = "EOF while parsing a value";

struct Position {
    std::size_t line;
    std::size_t column;
};

// Reads JSON text token by token. Errors carry the position where the reader stood when it
// reported; errors raised without one (a wrong type, a missing field) get the position of the
// innermost value being read when they pass through it.
class TextReader {
public:
    explicit TextReader(std::string_view text)
        : m_text(text)
    {
    }

    // Skips JSON white space; the next byte, or nullopt at the end.
    std::optional<char> peek_after_white_space();
    std::optional<char> peek() const;
    void eat() { ++m_index; }

    Error error(std::string_view message); // at the bytes read so far
    Error peek_error(std::string_view message); // counting the byte looked at
    Error fix_position(Error error); // gives a position to an error that has none

    // The whole text has been read; only white space may follow.
    Result<void> end();
    // The error's text with its position suffix.
    std::string final_text(const Error& error) const;

    Result<void> parse_ident(std::string_view rest);
    // After the opening quote.
    Result<std::string> parse_string();
    // An integer or float in the reader's terms; the first byte has not been eaten.
    struct Number {
        enum class Kind { Unsigned, Signed, Float } kind;
        std::uint64_t unsigned_value = 0;
        std::int64_t signed_value = 0;
        double float_value = 0;
    };
    Result<Number> parse_number();
    Result<JsonValue> parse_value();
    Result<void> skip_value();

    // Reads the value in front and describes it, for a value of the wrong kind; containers are
    // looked at, not read. The error has no position yet.
    Error peek_invalid_type(std::string_view expected);

    // Nesting of typed containers; the reader refuses to go deeper than 128.
    Result<void> enter_container();
    void leave_container() { ++m_remaining_depth; }

    // Sequence and map access, with the commas and closing brackets.
    class Sequence {
    public:
        explicit Sequence(TextReader& reader)
            : m_reader(reader)
        {
        }
        // True when an element stands in front of the reader.
        Result<bool> next();

    private:
        TextReader& m_reader;
        bool m_first = true;
    };
    class Map {
    public:
        explicit Map(TextReader& reader)
            : m_reader(reader)
        {
        }
        // The next key, or nullopt at the closing brace.
        Result<std::optional<std::string>> next_key();
        // Reads the colon before a value.
        Result<void> colon();

    private:
        TextReader& m_reader;
        bool m_first = true;
    };
    Result<void> end_sequence();
    Result<void> end_map();

    std::size_t index() const { return m_index; }

    // The closing bracket is read even after a failure inside the container, since it moves the
    // position the failure reports; its own error is then dropped with the position it set.
    std::optional<Position> error_position() const { return m_error_position; }
    void restore_error_position(std::optional<Position> position) { m_error_position = position; }

private:
    Position position_of(std::size_t index) const;
    Result<void> parse_escape(std::string& out);
    Result<std::uint16_t> decode_hex_escape();
    Result<void> skip_string();
    Result<void> skip_number();
    Result<JsonValue> parse_value_at(char peek);

    std::string_view m_text;
    std::size_t m_index = 0;
    int m_remaining_depth = 128;
    std::optional<Position> m_error_position;
};

// Reads a container: the caller's body runs between the opening and the closing bracket; the
// closing bracket is checked even after a failure, as it decides where the error stands.
template <typename T, typename Body>
Result<T> read_container(TextReader& reader, char open, std::string_view expected, Body body)
{
    auto peek = reader.peek_after_white_space();
    if (!peek)
        return reader.peek_error(kEofWhileParsingValue);
    if (*peek != open)
        return reader.fix_position(reader.peek_invalid_type(expected));
    TRY(reader.enter_container());
    reader.eat();
    Result<T> result = body();
    reader.leave_container();
    auto position = reader.error_position();
    auto closed = open == '[' ? reader.end_sequence() : reader.end_map();
    if (!result.ok()) {
        reader.restore_error_position(position);
        return reader.fix_position(result.take_error());
    }
    if (!closed.ok())
        return reader.fix_position(closed.take_error());
    return result;
}

} // namespace zorva::core::json
