/*
 * Makes the random key that IPC calls must carry and compares a received key with it.
 */
#include "shell/invoke_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace zorva::shell {

std::string generate_invoke_key()
{
    std::array<unsigned char, 32> bytes {};
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked: after 20 of 32, the next round asks for 12 at
    // offset 20.
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Without a random source no key can be trusted; starting anyway would open the IPC.
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        // High half first, leading zero kept: 0x0a becomes "0a".
        key += digits[b >> 4];
        key += digits[b & 15];
    }
    return key;
}

bool invoke_keys_match(std::string_view expected, std::string_view given)
{
    // An empty expected key matches nothing, not even an empty given one.
    if (expected.empty() || expected.size() != given.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
    return difference == 0;
}

} // namespace zorva::shell
