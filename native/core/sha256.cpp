#include "core/sha256.h"

#include <cstdlib>

#include <fmt/format.h>
#include <openssl/evp.h>

namespace zorva::core {

std::string sha256_hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Only fails when OpenSSL cannot allocate; there is no sound value to answer then.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        std::abort();
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i)
        fmt::format_to(std::back_inserter(text), "{:02x}", digest[i]);
    return text;
}

} // namespace zorva::core
