#include "core/io_error.h"

#include <cstring>

#include <fmt/format.h>

namespace zorva::core {

std::string io_error_to_string(int errno_code)
{
    char buffer[256];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* message = strerror_r(errno_code, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", message, errno_code);
}

Error os_error(int errno_code)
{
    return Error { io_error_to_string(errno_code) };
}

Error os_error(const std::error_code& code)
{
    return Error { io_error_to_string(code.value()) };
}

} // namespace zorva::core
