#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "core/result.h"

namespace zorva::core {

// The display text of an OS failure: the system's message, then " (os error <code>)".
// Call it with errno right at the call that failed.
std::string io_error_to_string(int errno_code);

// The error of an OS failure, worded as io_error_to_string words it. Call it with errno right at the
// call that failed, or with the error code a std::filesystem call filled in.
Error os_error(int errno_code);
Error os_error(const std::error_code& code);

// Fixed texts of failures that carry no OS code.
inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";
inline constexpr std::string_view kWriteZeroText = "failed to write whole buffer";

} // namespace zorva::core
