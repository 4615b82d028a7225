#pragma once

// How the readers word what they found and what went wrong: the descriptions of values and the
// error texts shared by the text reader and the reader of parsed values.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json_value.h"
#include "core/result.h"

namespace zorva::core::json {

// What the reader found, in its own words: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe(const JsonValue& value);
std::string describe_float(double value);
std::string describe_string(std::string_view text);

Error invalid_type(std::string_view found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);

// Shortest text that reads back as the same double (1.0, 1e20, 1.5e-7).
std::string format_double(double value);

} // namespace zorva::core::json
