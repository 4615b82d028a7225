#pragma once

// The writers of the two forms the program emits: the store form (two-space indent, no final line
// break) and the compact answer form.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"

namespace zorva::core {

enum class JsonStyle {
    Pretty, // the store form: two-space indent, "[]"/"{}" for empty containers, no final line break
    Compact, // the answer form: no white space at all
};

// Writes a generic document; object keys come out in byte order.
std::string write_json(const JsonValue& value, JsonStyle style = JsonStyle::Compact);

// Writes `text` as a JSON string literal (quotes included).
std::string json_quote(std::string_view text);

namespace json {

class Writer {
public:
    explicit Writer(JsonStyle style)
        : m_style(style)
    {
    }
    void null() { m_out += "null"; }
    void boolean(bool value) { m_out += value ? "true" : "false"; }
    void string(std::string_view text);
    void unsigned_integer(std::uint64_t value);
    void signed_integer(std::int64_t value);
    void floating(double value);
    void value(const JsonValue& value);

    void begin_object();
    void key(std::string_view key);
    void end_object();
    void begin_array();
    void element();
    void end_array();

    std::string take() { return std::move(m_out); }

private:
    void new_line();
    JsonStyle m_style;
    std::string m_out;
    int m_depth = 0;
    std::vector<bool> m_has_members;
};

} // namespace json

} // namespace zorva::core
