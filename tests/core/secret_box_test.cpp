/*
 * Checks that SecretBox seals text into a prefixed Base64 value that opens again with the same key
 * and not with another, and that it keeps an existing key file as it is. The fixture gives each
 * test an empty folder, so the first open() there creates the key unless the test wrote the file
 * itself. Boxes opened on the same file can open each other's values.
 */
#include "core/secret_box.h"

#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/files.h"
#include "support/temp_folder.h"
#include "support/result_checks.h"

namespace zorva::core {
namespace {

class SecretBoxTest : public ::testing::Test {
protected:
    // app-data does not exist at first, so open() has to create the folder as well.
    std::filesystem::path key_file() const { return m_folder / "app-data" / "secret.key"; }
    // EXPECT_OK is used because a fatal assertion needs a function that returns void.
    SecretBox open_box()
    {
        auto box = SecretBox::open(key_file());
        EXPECT_OK(box);
        return box.take_value();
    }
    testing::TempFolder m_folder;
};

TEST_F(SecretBoxTest, RoundTripsValues)
{
    SecretBox box = open_box();
    const std::string_view values[]
        = { "", "4242 4242 4242 4242", "sk-\xC3\xA9\xE2\x82\xAC", std::string_view("\0\1\2", 3) };
    for (auto clear : values) {
        SCOPED_TRACE(clear);
        auto sealed = box.protect(clear);
        ASSERT_OK(sealed);
        EXPECT_TRUE(SecretBox::is_protected(sealed.value()));
        // find() reports an empty string in any text, at position 0, so the empty case searches
        // for a byte that Base64 never contains.
        EXPECT_EQ(sealed.value().find(clear.empty() ? "\x01" : clear), std::string::npos);
        auto opened = box.unprotect(sealed.value());
        ASSERT_OK(opened);
        EXPECT_EQ(opened.value(), clear);
    }
    // A fresh nonce each time.
    EXPECT_NE(box.protect("same").value(), box.protect("same").value());
}

TEST_F(SecretBoxTest, CreatesThePrivateKeyFileOnceAndReusesIt)
{
    std::string sealed;
    {
        SecretBox box = open_box();
        sealed = box.protect("card").value();
    }
    struct stat info { };
    ASSERT_EQ(::stat(key_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    auto key = read_file_bytes(key_file()).value();

    SecretBox again = open_box();
    EXPECT_EQ(read_file_bytes(key_file()).value(), key);
    EXPECT_EQ(again.unprotect(sealed).value(), "card");
    // Nothing but the key is left in the folder.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(key_file().parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(SecretBoxTest, RacingOpenersShareOneKey)
{
    std::vector<std::string> sealed(8);
    std::vector<std::thread> threads;
    // Every thread writes its own element and the vector keeps its size, so no lock is needed.
    for (std::size_t i = 0; i < sealed.size(); ++i)
        threads.emplace_back([&, i] {
            auto box = SecretBox::open(key_file());
            if (box.ok())
                sealed[i] = box.value().protect("shared").value();
        });
    for (auto& thread : threads)
        thread.join();
    SecretBox box = open_box();
    // Had two openers each kept a key of their own, values sealed with the one that did not stay
    // in the file would not open here.
    for (const auto& value : sealed) {
        auto opened = box.unprotect(value);
        ASSERT_OK(opened);
        EXPECT_EQ(opened.value(), "shared");
    }
}

TEST_F(SecretBoxTest, RefusesTamperedForeignAndMalformedValues)
{
    SecretBox box = open_box();
    std::string sealed = box.protect("4242 4242 4242 4242").value();
    std::string payload = decode_base64(std::string_view(sealed).substr(SecretBox::kPrefix.size())).value();

    const std::string opening_error
        = "the protected value could not be opened: it is damaged or was sealed with another key";
    struct Case {
        std::string name;
        std::string text;
        std::string error;
    };
    std::vector<Case> cases;
    for (std::size_t at : { std::size_t(0), std::size_t(12), payload.size() - 1 }) { // nonce, ciphertext, tag
        std::string flipped = payload;
        // Flipping the lowest bit always changes the byte and leaves the length right, so the
        // damage shows only when the value is opened.
        flipped[at] = static_cast<char>(flipped[at] ^ 1);
        cases.push_back({ "flipped byte " + std::to_string(at),
            std::string(SecretBox::kPrefix) + encode_base64(flipped), opening_error });
    }
    cases.push_back(
        { "cut tag", std::string(SecretBox::kPrefix) + encode_base64(payload.substr(0, payload.size() - 1)),
            opening_error });
    // Five bytes are fewer than the nonce alone, so this gets the message for a malformed value;
    // the cut value above is still long enough to be tried against the key.
    cases.push_back({ "too short", std::string(SecretBox::kPrefix) + encode_base64("short"),
        "the protected value is damaged" });
    cases.push_back(
        { "not Base64", std::string(SecretBox::kPrefix) + "@@@@", "the protected value is damaged" });
    cases.push_back({ "clear text", "4242 4242 4242 4242", "the value is not protected" });

    testing::TempFolder other_folder;
    auto other = SecretBox::open(other_folder / "secret.key");
    ASSERT_OK(other);
    cases.push_back({ "another key", other.value().protect("x").value(), opening_error });

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = box.unprotect(c.text);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().text, c.error);
    }
}

TEST_F(SecretBoxTest, LeavesADamagedKeyFileAlone)
{
    ASSERT_OK(core::create_directories(key_file().parent_path()));
    ASSERT_OK(write_file_atomic(key_file(), "too short"));
    auto box = SecretBox::open(key_file());
    ASSERT_FALSE(box.ok());
    EXPECT_EQ(box.error().text, "the secret key file " + key_file().string() + " is damaged");
    // The bad file must stay as it was: a new key in its place would not open anything sealed with
    // the old one.
    EXPECT_EQ(read_file_bytes(key_file()).value(), "too short");
}

} // namespace
} // namespace zorva::core
