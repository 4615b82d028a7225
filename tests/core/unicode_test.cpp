#include "core/unicode.h"

#include <gtest/gtest.h>

namespace zorva::core {
namespace {

TEST(WhiteSpace, IsTheUnicodeProperty)
{
    const char32_t white[] = { U'\t', U'\n', U'\v', U'\f', U'\r', U' ', 0x85, 0xA0, 0x1680, 0x2000, 0x200A,
        0x2028, 0x2029, 0x202F, 0x205F, 0x3000 };
    for (char32_t c : white) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_TRUE(is_white_space(c));
    }
    // Zero-width space, byte-order mark, Mongolian vowel separator and the file separators are not.
    const char32_t other[] = { U'a', 0x200B, 0xFEFF, 0x180E, 0x1C, 0x1F, 0 };
    for (char32_t c : other) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_FALSE(is_white_space(c));
    }
}

TEST(TrimWhiteSpace, CutsUnicodeWhiteSpaceAtBothEnds)
{
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        { "", "" }, { " \t\r\n", "" }, { "  a b  ", "a b" },
        { "\xC2\xA0\xE3\x80\x80name\xE2\x80\xA8",
            "name" }, // no-break space, ideographic space, line separator
        { "\xC2\x85x\xE2\x80\xAF", "x" }, // U+0085 and the narrow no-break space
        { "\xE2\x80\x8Bx", "\xE2\x80\x8Bx" }, // zero-width space stays
        { " \xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9" },
        { " \xFF ", "\xFF" }, // an invalid byte is not white space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(trim_white_space(c.input), c.expected);
    }
}

TEST(ToLowerFull, MapsEveryLetterWithFullCaseMapping)
{
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        { "My Product", "my product" },
        { "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9" }, // ÉTÉ -> été
        { "\xC4\xB0stanbul", "i\xCC\x87stanbul" }, // İ -> i + combining dot, two characters
        { "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90",
            "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0" }, // МОСКВА
        { "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82" }, // ΟΔΟΣ: a final sigma
        { "\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1" }, // ΣΑ: not final
        { "STRASSE \xE1\xBA\x9E", "strasse \xC3\x9F" }, // capital sharp s
        { "I", "i" }, // no Turkish dotless i
        { "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8" }, // Deseret, outside the BMP
        { "123 _-", "123 _-" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(to_lower_full(c.input), c.expected);
    }
}

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpart)
{
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        { "valid", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" },
        { "lone continuation", "a\x80z", "a\xEF\xBF\xBDz" },
        { "two continuations", "\x80\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "truncated 3-byte", "\xE2\x82z", "\xEF\xBF\xBDz" }, // one replacement for both bytes
        { "truncated 4-byte at end", "\xF0\x9F\x98", "\xEF\xBF\xBD" },
        { "truncated then valid", "\xF0\x9F\xC3\xA9", "\xEF\xBF\xBD\xC3\xA9" },
        { "overlong 2-byte", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" }, // C0 is never a lead
        { "overlong 3-byte", "\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "overlong 4-byte", "\xF0\x8F\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "5-byte lead", "\xF8\x88\x80\x80\x80",
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "FF", "\xFF", "\xEF\xBF\xBD" },
        { "NUL kept", std::string_view("a\0b", 3), std::string_view("a\0b", 3) },
        { "the Unicode example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
            "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD\xEF\xBF\xBD"
            "d" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lossy_utf8(c.input), c.expected);
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
    }
}

TEST(Utf8Carry, KeepsACharacterSplitAcrossChunksWhole)
{
    const std::string euro = "\xE2\x82\xAC";
    for (std::size_t cut = 1; cut < euro.size(); ++cut) {
        SCOPED_TRACE(cut);
        Utf8Carry carry;
        std::string text = carry.feed("5 " + euro.substr(0, cut));
        EXPECT_EQ(text, "5 ");
        EXPECT_EQ(carry.pending_size(), cut);
        text += carry.feed(euro.substr(cut) + "!");
        EXPECT_EQ(text, "5 " + euro + "!");
        EXPECT_EQ(carry.finish(), "");
    }

    // One byte at a time.
    Utf8Carry carry;
    std::string text;
    for (char byte : "a" + euro + "\xF0\x9F\x98\x80")
        text += carry.feed(std::string_view(&byte, 1));
    EXPECT_EQ(text, "a" + euro + "\xF0\x9F\x98\x80");
}

TEST(Utf8Carry, ReplacesWhatCanNeverComplete)
{
    Utf8Carry carry;
    // An invalid byte is replaced at once; an impossible continuation ends the wait.
    EXPECT_EQ(carry.feed("a\xFF"
                         "b\xE2\x82"),
        "a\xEF\xBF\xBD"
        "b");
    EXPECT_EQ(carry.feed("x"), "\xEF\xBF\xBDx");
    // The end of the stream flushes an incomplete sequence as one replacement.
    EXPECT_EQ(carry.feed("\xF0\x9F\x98"), "");
    EXPECT_EQ(carry.finish(), "\xEF\xBF\xBD");
    EXPECT_EQ(carry.pending_size(), 0u);
}

} // namespace
} // namespace zorva::core
