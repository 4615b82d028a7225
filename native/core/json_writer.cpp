/*
 * Builds JSON text by appending to one growing string. Writer::value walks a document recursively
 * through the same begin, key, element and end calls that are open to a direct caller. Each open
 * container has a flag on a stack, which decides the comma before a member and the line break
 * before the closing bracket, while the depth gives the indent. A key or element call needs an
 * open container and must come right before its value, and taking the text moves it out, so that
 * comes last.
 */
#include "core/json_writer.h"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "core/json_bytes.h"
#include "core/json_describe.h"

namespace zorva::core {

namespace json {

// The depth counts open containers, so inside two of them the next line starts with four spaces.
void Writer::new_line()
{
    m_out += '\n';
    m_out.append(static_cast<std::size_t>(m_depth) * 2, ' ');
}

void Writer::string(std::string_view text)
{
    // Room for the text as it stands, in one step: a long text otherwise regrows the output
    // (copy and fresh pages) several times on the way.
    m_out.reserve(m_out.size() + text.size() + 2);
    m_out += '"';
    // Runs that need no escape go in whole: answers carry long texts, and byte by byte the
    // appending alone took most of the writing time.
    std::size_t run_start = 0;
    // The search goes on one past the byte just escaped. For a"b the first pass appends a and the
    // escaped quote and sets run_start to 2, and b is left for the append after the loop.
    for (std::size_t index = find_special_byte(text, 0); index < text.size();
         index = find_special_byte(text, index + 1)) {
        // Unsigned, so that the hexadecimal form below never sees a negative number.
        auto byte = static_cast<unsigned char>(text[index]);
        m_out.append(text.substr(run_start, index - run_start));
        run_start = index + 1;
        switch (byte) {
        case '"':
            m_out += "\\\"";
            break;
        case '\\':
            m_out += "\\\\";
            break;
        case '\b':
            m_out += "\\b";
            break;
        case '\f':
            m_out += "\\f";
            break;
        case '\n':
            m_out += "\\n";
            break;
        case '\r':
            m_out += "\\r";
            break;
        case '\t':
            m_out += "\\t";
            break;
        default:
            m_out += fmt::format("\\u{:04x}", byte);
        }
    }
    // The whole text when nothing was escaped. After an escaped last byte run_start equals the
    // size, for which substr gives an empty view and does not throw.
    m_out.append(text.substr(run_start));
    m_out += '"';
}

void Writer::unsigned_integer(std::uint64_t value)
{
    m_out += std::to_string(value);
}
void Writer::signed_integer(std::int64_t value)
{
    m_out += std::to_string(value);
}
void Writer::floating(double value)
{
    m_out += format_double(value);
}

void Writer::begin_object()
{
    m_out += '{';
    ++m_depth;
    m_has_members.push_back(false);
}

void Writer::key(std::string_view key)
{
    // The flag is still false at the first key, so no comma follows the opening brace.
    if (m_has_members.back())
        m_out += ',';
    m_has_members.back() = true;
    if (m_style == JsonStyle::Pretty)
        new_line();
    string(key);
    m_out += m_style == JsonStyle::Pretty ? ": " : ":";
}

void Writer::end_object()
{
    // Lowered before the line break, so that the closing brace lines up with the line that opened
    // the object. An empty object gets no break and stays {}.
    --m_depth;
    if (m_has_members.back() && m_style == JsonStyle::Pretty)
        new_line();
    m_has_members.pop_back();
    m_out += '}';
}

void Writer::begin_array()
{
    m_out += '[';
    ++m_depth;
    m_has_members.push_back(false);
}

// Writes only what separates elements; the caller writes the value next.
void Writer::element()
{
    if (m_has_members.back())
        m_out += ',';
    m_has_members.back() = true;
    if (m_style == JsonStyle::Pretty)
        new_line();
}

void Writer::end_array()
{
    --m_depth;
    if (m_has_members.back() && m_style == JsonStyle::Pretty)
        new_line();
    m_has_members.pop_back();
    m_out += ']';
}

void Writer::value(const JsonValue& value)
{
    switch (value.type()) {
    case JsonValue::value_t::null:
    case JsonValue::value_t::discarded:
        null();
        break;
    case JsonValue::value_t::boolean:
        boolean(value.get<bool>());
        break;
    case JsonValue::value_t::number_unsigned:
        unsigned_integer(value.get<std::uint64_t>());
        break;
    case JsonValue::value_t::number_integer:
        signed_integer(value.get<std::int64_t>());
        break;
    case JsonValue::value_t::number_float:
        floating(value.get<double>());
        break;
    case JsonValue::value_t::string:
        string(value.get_ref<const std::string&>());
        break;
    case JsonValue::value_t::array:
        begin_array();
        for (const auto& element_value : value) {
            element();
            this->value(element_value);
        }
        end_array();
        break;
    case JsonValue::value_t::object:
        begin_object();
        for (const auto& [member_key, member_value] : value.items()) {
            key(member_key);
            this->value(member_value);
        }
        end_object();
        break;
    // JSON has no binary form, so null keeps the output well formed.
    case JsonValue::value_t::binary:
        null();
        break;
    }
}

} // namespace json

std::string write_json(const JsonValue& value, JsonStyle style)
{
    json::Writer writer(style);
    writer.value(value);
    return writer.take();
}

std::string json_quote(std::string_view text)
{
    json::Writer writer(JsonStyle::Compact);
    writer.string(text);
    return writer.take();
}

} // namespace zorva::core
