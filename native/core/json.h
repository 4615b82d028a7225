#pragma once

// The strict JSON layer, the one header families include: a reader over text that reports the exact
// messages and positions users see (" at line L column C"), typed reading of records declared once
// by their field lists (from text, or from an already parsed value such as a command argument), and
// the writers of the store form (two-space indent) and the compact answer form.

#include <string>
#include <string_view>

#include "core/json_codec.h"
#include "core/json_value.h"
#include "core/json_writer.h"
#include "core/result.h"

namespace zorva::core {

// Parses one whole JSON text into a generic document. Only white space may follow the value.
// On failure the text is the reader's message followed by " at line L column C".
Result<JsonValue> parse_json(std::string_view text);
// Reads one whole JSON text as a T; only white space may follow. Errors carry " at line L column C".
template <typename T> Result<T> read_json_text(std::string_view text)
{
    json::TextReader reader(text);
    auto value = json::Codec<T>::read(reader);
    if (!value.ok())
        return Error { reader.final_text(value.error()) };
    auto end = reader.end();
    if (!end.ok())
        return Error { reader.final_text(end.error()) };
    return value;
}

// Reads an already parsed value as a T (the errors carry no position).
template <typename T> Result<T> read_json_value(const JsonValue& value)
{
    return json::Codec<T>::read(value);
}

// Writes a T; records keep their declared key order.
template <typename T> std::string write_json_text(const T& value, JsonStyle style = JsonStyle::Compact)
{
    json::Writer writer(style);
    json::Codec<T>::write(writer, value);
    return writer.take();
}

using json::Absent;
using json::field;

} // namespace zorva::core
