#pragma once

#include <string>
#include <string_view>

namespace zorva::core {

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits. Any thread.
std::string sha256_hex(std::string_view bytes);

} // namespace zorva::core
