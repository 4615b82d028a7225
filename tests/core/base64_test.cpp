#include "core/base64.h"
#include "support/result_checks.h"

#include <gtest/gtest.h>

namespace zorva::core {
namespace {

TEST(Base64, RoundTripsEveryLengthOfTheLastGroup)
{
    struct Case {
        std::string_view bytes;
        std::string_view text;
    };
    const Case cases[] = {
        { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" },
        { std::string_view("\xff\xfe\x00\x3f", 4), "//4APw==" }, // both non-alphanumeric symbols, a NUL
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encode_base64(c.bytes), c.text);
        auto decoded = decode_base64(c.text);
        ASSERT_OK(decoded);
        EXPECT_EQ(decoded.value(), c.bytes);
    }
}

TEST(Base64, RefusesWithTheDecoderMessage)
{
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        { "data:image/png;base64,AAAA", "Invalid symbol 58, offset 4." },
        { "QQ", "Invalid padding" }, // two symbols and no "="
        { "QUI", "Invalid padding" }, // three symbols and no "="
        { "QQ=", "Invalid padding" }, // one "=" short
        { "QUI==", "Invalid symbol 61, offset 3." }, // one "=" too many shifts the groups
        { "Q", "Invalid input length: 1" }, { "QUJDR", "Invalid input length: 5" },
        { "QR==", "Invalid last symbol 82, offset 1." }, // trailing bits set
        { "QUJ=", "Invalid last symbol 74, offset 2." }, { "====", "Invalid symbol 61, offset 0." },
        { "QQ=A", "Invalid symbol 61, offset 2." }, // a symbol after padding
        { "QQ==QUJD", "Invalid symbol 61, offset 2." }, // padding inside the text
        { "QUJD QUJD", "Invalid symbol 32, offset 4." }, { "QUJD\n", "Invalid symbol 10, offset 4." },
        { "QUJD-_==", "Invalid symbol 45, offset 4." }, // the URL-safe alphabet is not accepted
        { "QUJD\xc3\xa9QQ==", "Invalid symbol 195, offset 4." }, // a byte value, not a character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = decode_base64(c.text);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error().text, c.message);
    }
}

TEST(Base64, ReportsTheFirstFaultInCheckingOrder)
{
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        // A stray last character of a 4n+1 text is reported before an earlier bad symbol.
        { "@@@@\n", "Invalid symbol 10, offset 4." },
        // Otherwise the leftmost bad symbol wins over length, padding and trailing bits.
        { "@UJDQ", "Invalid symbol 64, offset 0." },
        { "Q@R", "Invalid symbol 64, offset 1." },
        { "QUJ@QR=", "Invalid symbol 64, offset 3." },
        // Length before padding and trailing bits.
        { "QUJDR", "Invalid input length: 5" },
        // Padding before trailing bits: "QR" alone has set trailing bits and lacks its "==".
        { "QR", "Invalid padding" },
        { "QUJ", "Invalid padding" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = decode_base64(c.text);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error().text, c.message);
    }
}

TEST(Base64, DecodesLongInputs)
{
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>(i * 7);
    auto decoded = decode_base64(encode_base64(bytes));
    ASSERT_OK(decoded);
    EXPECT_EQ(decoded.value(), bytes);
}

} // namespace
} // namespace zorva::core
