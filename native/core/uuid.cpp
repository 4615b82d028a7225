/*
 * Builds a version-4 UUID by filling 16 bytes from getrandom, setting the version and variant bits
 * and printing them as hex.
 */
#include "core/uuid.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sys/random.h>

#include <fmt/format.h>

namespace zorva::core {

std::string new_uuid_v4()
{
    std::uint8_t bytes[16];
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so it is called
    // until all 16 are filled.
    while (filled < sizeof bytes) {
        ssize_t count = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // Without the kernel's random source no identifier can be trusted to be unique.
            std::abort();
        }
        filled += static_cast<std::size_t>(count);
    }
    // The high four bits become 4 (version) and, in byte 8, the top two become 10 (variant): 0xff
    // turns into 0x4f and 0xbf.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        fmt::format_to(std::back_inserter(text), "{:02x}", bytes[i]);
    }
    return text;
}

} // namespace zorva::core
