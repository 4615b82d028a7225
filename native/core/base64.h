#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace zorva::core {

// Standard alphabet ("+", "/") with "=" padding.
std::string encode_base64(std::string_view bytes);

// Strict decoding: whole groups of four, canonical padding, zero trailing bits, nothing outside the
// alphabet (no blanks or line breaks). An empty text decodes to no bytes. The failures are
// "Invalid symbol <byte>, offset <index>.", "Invalid input length: <n>",
// "Invalid last symbol <byte>, offset <index>." and "Invalid padding"; see base64.cpp for which one
// an input with several faults gets.
Result<std::string> decode_base64(std::string_view text);

} // namespace zorva::core
