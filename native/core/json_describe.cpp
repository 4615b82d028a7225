#include "core/json_describe.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zorva::core::json {

namespace {

// Decodes one UTF-8 sequence of valid text; returns the code point and advances.
std::uint32_t next_code_point(std::string_view text, std::size_t& index)
{
    auto byte = static_cast<unsigned char>(text[index]);
    int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    if (index + length > text.size()) {
        ++index;
        return 0xFFFD;
    }
    std::uint32_t code_point = length == 1 ? byte : byte & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i)
        code_point = (code_point << 6) | (static_cast<unsigned char>(text[index + i]) & 0x3F);
    index += length;
    return code_point;
}
}

// --- descriptions --------------------------------------------------------------------------

std::string format_double(double value)
{
    if (!std::isfinite(value))
        return "null";
    if (value == 0)
        return std::signbit(value) ? "-0.0" : "0.0";
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)error;
    std::string_view scientific(buffer, end - buffer);
    std::string out;
    if (scientific.front() == '-') {
        out += '-';
        scientific.remove_prefix(1);
    }
    auto e_position = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e_position))
        if (c != '.')
            digits += c;
    int exponent = std::atoi(std::string(scientific.substr(e_position + 1)).c_str());
    int length = static_cast<int>(digits.size());
    int k = exponent - (length - 1); // the exponent of the last digit
    int kk = length + k; // where the decimal point goes
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(k, '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, kk);
        out += '.';
        out += digits.substr(kk);
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(-kk, '0');
        out += digits;
    } else if (length == 1) {
        out += digits;
        out += 'e';
        out += std::to_string(kk - 1);
    } else {
        out += digits[0];
        out += '.';
        out += digits.substr(1);
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

namespace {
// The shortest digits that read back as `value`, in plain decimal notation whatever the
// magnitude ("-0", "18446744073709552000", "0.0000001").
std::string plain_decimal(double value)
{
    std::string out = std::signbit(value) ? "-" : "";
    if (value == 0)
        return out + "0";
    char buffer[64];
    auto [end, error]
        = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    (void)error;
    std::string_view scientific(buffer, end - buffer);
    auto e_position = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e_position))
        if (c != '.')
            digits += c;
    int exponent = std::atoi(std::string(scientific.substr(e_position + 1)).c_str());
    int point = exponent + 1; // digits before the decimal point
    int length = static_cast<int>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(-point, '0');
        out += digits;
    } else if (point >= length) {
        out += digits;
        out.append(point - length, '0');
    } else {
        out += digits.substr(0, point);
        out += '.';
        out += digits.substr(point);
    }
    return out;
}
}

// A whole number keeps a ".0" so that it still reads as a float.
std::string describe_float(double value)
{
    std::string text = std::isfinite(value) ? plain_decimal(value) : format_double(value);
    if (std::isfinite(value) && text.find('.') == std::string::npos)
        text += ".0";
    return fmt::format("floating point `{}`", text);
}

std::string describe_string(std::string_view text)
{
    // Quoted as a debug rendering of the text: escapes for quotes, backslashes and controls.
    std::string out = "string \"";
    std::size_t index = 0;
    while (index < text.size()) {
        std::size_t start = index;
        std::uint32_t c = next_code_point(text, index);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case 0:
            out += "\\0";
            break;
        default:
            if (c < 0x20 || (c >= 0x7F && c < 0xA0))
                out += fmt::format("\\u{{{:x}}}", c);
            else
                out.append(text.substr(start, index - start));
        }
    }
    out += '"';
    return out;
}

std::string describe(const JsonValue& value)
{
    switch (value.type()) {
    case JsonValue::value_t::null:
        return "null";
    case JsonValue::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case JsonValue::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case JsonValue::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    case JsonValue::value_t::number_float:
        return describe_float(value.get<double>());
    case JsonValue::value_t::string:
        return describe_string(value.get_ref<const std::string&>());
    case JsonValue::value_t::array:
        return "sequence";
    case JsonValue::value_t::object:
        return "map";
    default:
        return "byte array";
    }
}

Error invalid_type(std::string_view found, std::string_view expected)
{
    return fail("invalid type: {}, expected {}", found, expected);
}
Error invalid_value(std::string_view found, std::string_view expected)
{
    return fail("invalid value: {}, expected {}", found, expected);
}
Error invalid_length(std::size_t length, std::string_view expected)
{
    return fail("invalid length {}, expected {}", length, expected);
}
Error missing_field(std::string_view key)
{
    return fail("missing field `{}`", key);
}
Error duplicate_field(std::string_view key)
{
    return fail("duplicate field `{}`", key);
}

} // namespace zorva::core::json
