/*
 * Reads strings, booleans and numbers from JSON text or from an already parsed value, and holds
 * the range checks for integers. The text readers look at the first byte after white space to
 * choose between parsing and a type error, and report text that ends there as
 * kEofWhileParsingValue. Numbers from either source take the form of TextReader::Number, whose
 * kind says which of its value fields is set. check_unsigned and check_signed work on that form
 * alone, so the same limits and messages serve both sources.
 */
#include "core/json_codec.h"

namespace zorva::core::json {

namespace {
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
}

Result<std::string> Codec<std::string>::read(TextReader& reader)
{
    auto peek = reader.peek_after_white_space();
    if (!peek)
        return reader.peek_error(kEofWhileParsingValue);
    if (*peek == '"') {
        reader.eat();
        return reader.parse_string();
    }
    return reader.fix_position(reader.peek_invalid_type(expected()));
}

Result<std::string> Codec<std::string>::read(const JsonValue& value)
{
    if (!value.is_string())
        return invalid_type(describe(value), expected());
    return value.get<std::string>();
}

Result<bool> Codec<bool>::read(TextReader& reader)
{
    auto peek = reader.peek_after_white_space();
    if (!peek)
        return reader.peek_error(kEofWhileParsingValue);
    if (*peek == 't' || *peek == 'f') {
        reader.eat();
        // The first letter is already eaten, so only the rest is matched: "rue" after the t of
        // "true".
        TRY(reader.parse_ident(*peek == 't' ? "rue" : "alse"));
        return *peek == 't';
    }
    return reader.fix_position(reader.peek_invalid_type(expected()));
}

Result<bool> Codec<bool>::read(const JsonValue& value)
{
    if (!value.is_boolean())
        return invalid_type(describe(value), expected());
    return value.get<bool>();
}

Result<TextReader::Number> read_integer_token(TextReader& reader, std::string_view expected)
{
    auto peek = reader.peek_after_white_space();
    if (!peek)
        return reader.peek_error(kEofWhileParsingValue);
    // A number can start only with a minus sign or a digit; "+1" and ".5" get the type error
    // below.
    if (*peek == '-' || is_digit(*peek))
        return reader.parse_number();
    return reader.peek_invalid_type(expected);
}

Result<double> Codec<double>::read(TextReader& reader)
{
    auto number = read_integer_token(reader, expected());
    // read_integer_token leaves its errors without fix_position, so it is applied here.
    if (!number.ok())
        return reader.fix_position(number.take_error());
    const auto& n = number.value();
    // Integers are accepted as doubles too; beyond 2^53 they may round, as 9007199254740993
    // becomes 9007199254740992.
    if (n.kind == TextReader::Number::Kind::Unsigned)
        return static_cast<double>(n.unsigned_value);
    if (n.kind == TextReader::Number::Kind::Signed)
        return static_cast<double>(n.signed_value);
    return n.float_value;
}

Result<double> Codec<double>::read(const JsonValue& value)
{
    if (!value.is_number())
        return invalid_type(describe(value), expected());
    return value.get<double>();
}

Result<TextReader::Number> number_of(const JsonValue& value, std::string_view expected)
{
    TextReader::Number number;
    // Must come before the is_number_integer test, which is true for unsigned values as well:
    // 18446744073709551615 would be taken there and read as -1.
    if (value.is_number_unsigned()) {
        number.kind = TextReader::Number::Kind::Unsigned;
        number.unsigned_value = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        number.kind = TextReader::Number::Kind::Signed;
        number.signed_value = value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        number.kind = TextReader::Number::Kind::Float;
        number.float_value = value.get<double>();
    } else {
        return invalid_type(describe(value), expected);
    }
    return number;
}

Result<std::uint64_t> check_unsigned(
    const TextReader::Number& number, std::uint64_t max, std::string_view name)
{
    using Kind = TextReader::Number::Kind;
    // A float is refused by its kind, even when its value is whole, such as 3.0.
    if (number.kind == Kind::Float)
        return invalid_type(describe_float(number.float_value), name);
    if (number.kind == Kind::Signed) {
        // Tested before the cast to unsigned, which would turn -1 into 18446744073709551615 and
        // let it pass the largest `max`.
        if (number.signed_value < 0)
            return invalid_value(fmt::format("integer `{}`", number.signed_value), name);
        if (static_cast<std::uint64_t>(number.signed_value) > max)
            return invalid_value(fmt::format("integer `{}`", number.signed_value), name);
        return static_cast<std::uint64_t>(number.signed_value);
    }
    if (number.unsigned_value > max)
        return invalid_value(fmt::format("integer `{}`", number.unsigned_value), name);
    return number.unsigned_value;
}

Result<std::int64_t> check_signed(
    const TextReader::Number& number, std::int64_t min, std::int64_t max, std::string_view name)
{
    using Kind = TextReader::Number::Kind;
    if (number.kind == Kind::Float)
        return invalid_type(describe_float(number.float_value), name);
    if (number.kind == Kind::Unsigned) {
        // `max` must not be negative, or this cast makes it a huge bound. With `max` 127, 127 is
        // returned and 128 refused; what passes fits the signed type. `min` is not looked at here,
        // so it is expected to be zero or less.
        if (number.unsigned_value > static_cast<std::uint64_t>(max))
            return invalid_value(fmt::format("integer `{}`", number.unsigned_value), name);
        return static_cast<std::int64_t>(number.unsigned_value);
    }
    // Both bounds are inclusive: for -128 to 127, -128 is returned and -129 refused.
    if (number.signed_value < min || number.signed_value > max)
        return invalid_value(fmt::format("integer `{}`", number.signed_value), name);
    return number.signed_value;
}

} // namespace zorva::core::json
