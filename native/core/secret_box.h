#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zorva::core {

// Encryption at rest for secrets (card numbers, API keys) with a per-user key that never leaves the
// user's application-data folder. A protected value is text: "zorva-sealed:v1:" then Base64 of
// nonce (12 bytes) | ciphertext | tag (16 bytes), AES-256-GCM. Any thread (the box is immutable).
class SecretBox {
public:
    static constexpr std::string_view kPrefix = "zorva-sealed:v1:";

    // Reads the 32-byte key from `key_file`, or creates it once: random, mode 0600, the folder made
    // when missing. When two processes create it at the same time, both end up with the one that
    // was published first. A key file of the wrong size is an error and is left as it is, since
    // replacing it would lose every value protected with it.
    static Result<SecretBox> open(const std::filesystem::path& key_file);

    SecretBox(SecretBox&& other) noexcept;
    SecretBox& operator=(SecretBox&& other) noexcept;
    SecretBox(const SecretBox&) = delete;
    SecretBox& operator=(const SecretBox&) = delete;
    ~SecretBox();

    Result<std::string> protect(std::string_view clear) const;
    // Fails for a text without the prefix, a damaged value, or one sealed with another key.
    Result<std::string> unprotect(std::string_view protected_text) const;
    static bool is_protected(std::string_view text);

private:
    static constexpr std::size_t kKeySize = 32;
    explicit SecretBox(const std::array<unsigned char, kKeySize>& key);
    std::array<unsigned char, kKeySize> m_key {};
};

} // namespace zorva::core
