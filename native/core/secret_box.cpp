/*
 * Seals texts with AES-256-GCM under a key kept in a file. SecretBox::open has publish_new_key
 * create the file when it is absent, then reads the key back from disk into the box. protect and
 * unprotect mirror each other: they share the layout of nonce, ciphertext and tag, and both feed
 * the prefix in as authenticated data. Buffers that held the key are wiped once it has moved on.
 */
#include "core/secret_box.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/base64.h"
#include "core/descriptor.h"
#include "core/files.h"
#include "core/io_error.h"

namespace zorva::core {

namespace {

// Both directions slice by these sizes, so changing one makes values that are already sealed
// unreadable.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The context is null when OpenSSL cannot allocate it; callers test it first in their chain of
// calls.
CipherContext new_context()
{
    return CipherContext(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
}

// The prefix is authenticated with the value, so a sealed value cannot pass as another format.
const unsigned char* prefix_bytes()
{
    return reinterpret_cast<const unsigned char*>(SecretBox::kPrefix.data());
}

// Writes the key to a new file; EEXIST when the name is taken.
Result<void> write_new_file(int fd, const std::string& key)
{
    // Closes fd on success and failure alike, so the caller must not use it afterwards. The first
    // error is the one reported: a failed close counts only when the write and the flush
    // succeeded.
    auto written = write_all(fd, key);
    // Flushing here means the key's bytes reach the disk before publish_new_key links the final
    // name to them.
    if (written.ok() && ::fsync(fd) != 0)
        written = os_error(errno);
    if (::close(fd) != 0 && written.ok())
        written = os_error(errno);
    return written;
}

// Makes a fresh key appear under `key_file` whole or not at all: it is written to a private
// temporary file that is then hard-linked into place; link() refuses a name that exists, so of
// two racing creators one wins and the other reads the winner's key. Answers false when another
// creator won.
Result<bool> publish_new_key(const std::filesystem::path& key_file, std::size_t size)
{
    std::string key(size, '\0');
    // OPENSSL_cleanse is used because the compiler may drop an ordinary clearing of memory that is
    // not read again.
    auto forget = [&] { OPENSSL_cleanse(key.data(), key.size()); };
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(size)) != 1)
        return fail_text("the random source failed");

    std::filesystem::path folder = key_file.parent_path();
    // The temporary shares the key's folder because a hard link cannot cross file systems. A bare
    // file name has an empty parent, which becomes the current folder.
    std::string temporary
        = ((folder.empty() ? std::filesystem::path(".") : folder) / ".key.tmp-XXXXXX").string();
    // mkostemp writes the chosen name over the X's, so the unlink and link calls below see the
    // real name.
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) {
        forget();
        return os_error(errno);
    }
    auto written = write_new_file(fd, key);
    if (!written.ok()) {
        forget();
        ::unlink(temporary.c_str());
        return written.take_error();
    }
    int linked = ::link(temporary.c_str(), key_file.c_str());
    // Saved at once, since the unlink that follows may overwrite errno.
    int link_error = errno;
    ::unlink(temporary.c_str());
    // Dropping the temporary name does not harm a key that was linked: the file lives on under its
    // final name.
    if (linked == 0 || link_error == EEXIST) {
        forget();
        return linked == 0;
    }

    // A file system without hard links: create the name exclusively instead. A reader racing
    // this may see a short file and report it damaged; it is a first-start race only.
    fd = ::open(key_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        int code = errno;
        forget();
        if (code == EEXIST)
            return false;
        return os_error(code);
    }
    written = write_new_file(fd, key);
    forget();
    // A partly written key must not stay, or the next open would find a file of the wrong size and
    // refuse it.
    if (!written.ok()) {
        ::unlink(key_file.c_str());
        return written.take_error();
    }
    return true;
}

} // namespace

SecretBox::SecretBox(const std::array<unsigned char, kKeySize>& key)
    : m_key(key)
{
}

// Moving a std::array copies its bytes, so the source is wiped by hand and the key stays in one
// box only. A moved-from box can no longer open what was sealed with that key.
SecretBox::SecretBox(SecretBox&& other) noexcept
    : m_key(other.m_key)
{
    OPENSSL_cleanse(other.m_key.data(), other.m_key.size());
}

SecretBox& SecretBox::operator=(SecretBox&& other) noexcept
{
    // Without this test, a self-assignment would wipe the box's own key.
    if (this != &other) {
        m_key = other.m_key;
        OPENSSL_cleanse(other.m_key.data(), other.m_key.size());
    }
    return *this;
}

SecretBox::~SecretBox()
{
    OPENSSL_cleanse(m_key.data(), m_key.size());
}

bool SecretBox::is_protected(std::string_view text)
{
    return text.starts_with(kPrefix);
}

Result<SecretBox> SecretBox::open(const std::filesystem::path& key_file)
{
    if (key_file.has_parent_path())
        TRY(core::create_directories(key_file.parent_path()));
    struct stat info { };
    if (::stat(key_file.c_str(), &info) != 0) {
        // Only a missing file leads to a new key; any other failure, such as a denied permission,
        // is returned.
        if (errno != ENOENT)
            return os_error(errno);
        // The answer about who won is ignored, because the key is read from the file below in
        // either case.
        TRY(publish_new_key(key_file, kKeySize));
    }
    auto bytes = TRY(read_file_bytes(key_file));
    if (bytes.size() != kKeySize) {
        OPENSSL_cleanse(bytes.data(), bytes.size());
        return fail("the secret key file {} is damaged", key_file.string());
    }
    std::array<unsigned char, kKeySize> key {};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    OPENSSL_cleanse(bytes.data(), bytes.size());
    // The box copies the key, so the local array is wiped next. Returning the box moves it into
    // the Result, which wipes the local box too.
    SecretBox box(key);
    OPENSSL_cleanse(key.data(), key.size());
    return box;
}

Result<std::string> SecretBox::protect(std::string_view clear) const
{
    // For a 5-byte text the buffer has 33 bytes: the nonce at 0 to 11, the ciphertext at 12 to 16
    // and the tag at 17 to 32.
    std::string sealed(kNonceSize + clear.size() + kTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // Each call draws a new nonce, as GCM loses its protection when one repeats under the same
    // key. Sealing the same text twice therefore gives different results.
    if (RAND_bytes(out, kNonceSize) != 1)
        return fail_text("the random source failed");

    CipherContext context = new_context();
    int length = 0;
    int final_length = 0;
    // The order matters: the cipher, the nonce length, then key and nonce, the prefix, the text,
    // and last the tag, which exists only after the final call. A null output buffer marks the
    // prefix as data that is authenticated but not encrypted. The chain stops at the first
    // failure.
    bool sealed_ok = context
        && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(context.get(), nullptr, nullptr, m_key.data(), out) == 1
        && EVP_EncryptUpdate(
               context.get(), nullptr, &length, prefix_bytes(), static_cast<int>(kPrefix.size()))
            == 1
        && EVP_EncryptUpdate(context.get(), out + kNonceSize, &length,
               reinterpret_cast<const unsigned char*>(clear.data()), static_cast<int>(clear.size()))
            == 1
        && EVP_EncryptFinal_ex(context.get(), out + kNonceSize + length, &final_length) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + kNonceSize + clear.size())
            == 1;
    if (!sealed_ok)
        return fail_text("the value could not be protected");
    return std::string(kPrefix) + encode_base64(sealed);
}

Result<std::string> SecretBox::unprotect(std::string_view protected_text) const
{
    if (!is_protected(protected_text))
        return fail_text("the value is not protected");
    auto decoded = decode_base64(protected_text.substr(kPrefix.size()));
    // An empty text still takes 28 bytes, nonce plus tag. Anything shorter would make the
    // subtraction for cipher_size wrap around.
    if (!decoded.ok() || decoded.value().size() < kNonceSize + kTagSize)
        return fail_text("the protected value is damaged");
    const std::string& sealed = decoded.value();
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    const std::size_t cipher_size = sealed.size() - kNonceSize - kTagSize;

    std::string clear(cipher_size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(clear.data());
    unsigned char tag[kTagSize];
    // Copied out because the call that sets the tag takes a non-const pointer.
    std::copy(in + kNonceSize + cipher_size, in + sealed.size(), tag);

    CipherContext context = new_context();
    int length = 0;
    int final_length = 0;
    // The tag is compared only in the final call, so the bytes in clear are unverified until the
    // whole chain has succeeded.
    bool opened = context
        && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(context.get(), nullptr, nullptr, m_key.data(), in) == 1
        && EVP_DecryptUpdate(
               context.get(), nullptr, &length, prefix_bytes(), static_cast<int>(kPrefix.size()))
            == 1
        && EVP_DecryptUpdate(context.get(), out, &length, in + kNonceSize, static_cast<int>(cipher_size)) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1
        && EVP_DecryptFinal_ex(context.get(), out + length, &final_length) == 1;
    if (!opened) {
        // The buffer may already hold decrypted bytes that failed authentication.
        OPENSSL_cleanse(clear.data(), clear.size());
        return fail_text(
            "the protected value could not be opened: it is damaged or was sealed with another key");
    }
    return clear;
}

} // namespace zorva::core
