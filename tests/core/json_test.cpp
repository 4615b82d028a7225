/*
 * Pins the JSON reader, the writer and the mapping to records down to exact output, error wording
 * and error position. Helpers turn a read into its error text, so that tables of inputs can be
 * compared in a loop. Text goes through parse_json into a document, or straight into a record with
 * read_json_text; read_json_value fills a record from a parsed document, and its errors carry no
 * position. The sample records name their members in fields(), whose order steers both writing and
 * the array form.
 */
#include "core/json.h"
#include "support/result_checks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorva::core {
namespace {

    struct Case {
        std::string_view input;
        std::string_view expected;
    };

    // Accepted input gives "(no error)", so a row that ought to fail but parses shows up as a
    // plain text mismatch, and error() is not called on a good result.
    std::string parse_error(std::string_view text)
    {
        auto parsed = parse_json(text);
        return parsed.ok() ? std::string("(no error)") : parsed.error().text;
    }

    TEST(JsonReader, ReportsSyntaxErrorsWithTheirPositions)
    {
        const Case cases[] = {
            { "", "EOF while parsing a value at line 1 column 0" },
            { "   ", "EOF while parsing a value at line 1 column 3" },
            { "{", "EOF while parsing an object at line 1 column 1" },
            { "[", "EOF while parsing a list at line 1 column 1" },
            { "[1,]", "trailing comma at line 1 column 4" },
            { "{\"a\":1,}", "trailing comma at line 1 column 8" },
            { "{\"a\" 1}", "expected `:` at line 1 column 6" },
            { "{1:2}", "key must be a string at line 1 column 2" },
            { "[1 2]", "expected `,` or `]` at line 1 column 4" },
            { "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8" },
            { "tru", "EOF while parsing a value at line 1 column 3" },
            { "trux", "expected ident at line 1 column 4" },
            { "nul", "EOF while parsing a value at line 1 column 3" },
            { "1 2", "trailing characters at line 1 column 3" },
            { "{} {}", "trailing characters at line 1 column 4" },
            { "x", "expected value at line 1 column 1" },
            { "\xEF\xBB\xBF{}", "expected value at line 1 column 1" }, // a byte-order mark is no white space
            { "\"abc", "EOF while parsing a string at line 1 column 4" },
            { "\"a\\x\"", "invalid escape at line 1 column 4" },
            // A \u escape is reported just past its first character that is not a hex digit.
            { "\"\\u12G4\"", "invalid escape at line 1 column 6" },
            { R"({"username":"\u12"})", "invalid escape at line 1 column 18" },
            { "\"\\uG000\"", "invalid escape at line 1 column 4" },
            { "\"\\ud800\\u00x0\"", "invalid escape at line 1 column 12" },
            // Invalid UTF-8 inside a string is reported just past the string's closing quote.
            { "\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4" },
            { "{\"username\":\"\xC0\xAF\"}", "invalid unicode code point at line 1 column 16" },
            { "{\"a\":\"x\xC0\xAFy\\n\"}", "invalid unicode code point at line 1 column 13" },
            { "{\"\xC0\":1}", "invalid unicode code point at line 1 column 4" },
            { "[\n\"\xE2\x82\"]", "invalid unicode code point at line 2 column 4" },
            { "\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5" }, // an encoded surrogate
            { "\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6" }, // past U+10FFFF
            { "\"\xFF", "EOF while parsing a string at line 1 column 2" },
            { "\"\\u12", "EOF while parsing a string at line 1 column 5" },
            { "\"\\ud800\"", "unexpected end of hex escape at line 1 column 8" },
            { "\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9" },
            { "\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13" },
            { "\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7" },
            { "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3" },
            { "01", "invalid number at line 1 column 2" },
            { "-", "EOF while parsing a value at line 1 column 1" },
            { "-a", "invalid number at line 1 column 2" },
            { "1.", "EOF while parsing a value at line 1 column 2" },
            { "1.a", "invalid number at line 1 column 3" },
            { "1e", "EOF while parsing a value at line 1 column 2" },
            { "1e+x", "invalid number at line 1 column 4" },
            { "1e400", "number out of range at line 1 column 5" },
            { "\n\n  x", "expected value at line 3 column 3" },
            { "{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.input);
            EXPECT_EQ(parse_error(c.input), c.expected);
        }
    }

    TEST(JsonReader, FindsEveryStopOfALongStringWhereverItStands)
    {
        // Long strings are looked through in blocks of eight or sixteen bytes: the first stop (an
        // escape, a control character, a byte past ASCII) is found at any offset of a block, and a
        // second one after it in the same block or the next is not missed.
        const std::string as(40, 'a');
        // When second equals first the two stops stand side by side; when it is 40 the later one
        // stands right before the closing quote. Both edges are needed to cover the handover
        // between blocks and the end of the string.
        for (std::size_t first = 0; first < as.size(); ++first) {
            for (std::size_t second = first; second <= as.size(); ++second) {
                SCOPED_TRACE(::testing::Message() << first << " " << second);
                // Inserts one piece after `first` letters and the other after `second` letters,
                // without replacing any. With 3 and 5 this gives aaa, the first piece, aa, the
                // second piece, then the remaining 35 letters.
                auto text = [&](std::string_view at_first, std::string_view at_second) {
                    return as.substr(0, first) + std::string(at_first) + as.substr(first, second - first)
                        + std::string(at_second) + as.substr(second);
                };
                // The string is the only element of a list, so its content starts at column 3 and
                // the decoded text is element 0.
                auto read = [](const std::string& inside) { return parse_json("[\"" + inside + "\"]"); };

                auto escaped = read(text("\\n", "\xC3\xA9"));
                ASSERT_OK(escaped);
                // The same helper builds input and expectation: the two bytes of the escape become
                // one newline, while the two bytes of the raw character come back unchanged.
                EXPECT_EQ(escaped.value()[0], text("\n", "\xC3\xA9"));
                // Here the order is turned round: the multi-byte character comes first and the
                // escape second, so each kind of stop is tried in the leading and in the following
                // place.
                auto plain = read(text("\xE2\x82\xAC", "\\\""));
                ASSERT_OK(plain);
                EXPECT_EQ(plain.value()[0], text("\xE2\x82\xAC", "\""));

                // Invalid UTF-8 is reported just past the closing quote, a control character at itself.
                std::string invalid = text("\\t", "\xC0");
                // The 3 stands for the opening bracket and the two quotes. The content has 40
                // letters, a two-byte escape and one bad byte, 43 in all, so the column is 46
                // wherever the stops are put.
                EXPECT_EQ(parse_error("[\"" + invalid + "\"]"),
                    "invalid unicode code point at line 1 column " + std::to_string(invalid.size() + 3));
                // Before the control character stand the bracket and quote (2), the two bytes of
                // the first stop (2) and `second` letters; the last 1 is the character itself.
                // With second at 5 the column is 10.
                EXPECT_EQ(parse_error("[\"" + text("\xC3\xA9", "\x01") + "\"]"),
                    "control character (\\u0000-\\u001F) found while parsing a string at line 1 column "
                        + std::to_string(second + 2 + 2 + 1));
            }
        }
    }

    TEST(JsonReader, RefusesNestingDeeperThan128)
    {
        // 127 open lists are accepted and the 128th opening bracket is refused on the spot, which
        // is why the column is 128 although the text is 256 bytes long.
        EXPECT_OK(parse_json(std::string(127, '[') + std::string(127, ']')));
        EXPECT_EQ(parse_error(std::string(128, '[') + std::string(128, ']')),
            "recursion limit exceeded at line 1 column 128");
    }

    TEST(JsonReader, ReadsValuesAsTheirKinds)
    {
        // The large number is 2 to the power of 64, one more than an unsigned 64-bit integer can
        // hold. The first "a" is replaced by the later one, so its escapes only have to be
        // accepted here; their decoded form is not compared.
        auto value = parse_json(R"({"b":[1,-2,1.5,-0,18446744073709551616],"a":"\u00e9\ud83d\ude00","a":"last"})");
        ASSERT_OK(value);
        const auto& document = value.value();
        EXPECT_TRUE(document["b"][0].is_number_unsigned());
        EXPECT_TRUE(document["b"][1].is_number_integer());
        EXPECT_TRUE(document["b"][3].is_number_float()); // -0 is read as a float
        EXPECT_TRUE(document["b"][4].is_number_float()); // past the unsigned range
        EXPECT_EQ(document["a"], "last");                // a repeated key keeps its last value
        // The document gives its keys back in sorted order, so "a" is written before "b" although
        // it was read after it. The minus of -0 survives because the value is held as a float.
        EXPECT_EQ(write_json(document), R"({"a":"last","b":[1,-2,1.5,-0.0,1.8446744073709552e19]})");

        // Characters written as raw UTF-8, here one of two bytes and one of four, are passed
        // through byte for byte.
        auto text = parse_json("[\"\xC3\xA9\xF0\x9F\x98\x80\"]");
        ASSERT_OK(text);
        EXPECT_EQ(text.value()[0], "\xC3\xA9\xF0\x9F\x98\x80");
    }

    // In messages a float reads as its shortest digits in plain decimal notation, with ".0" when
    // it has no fraction; the writer keeps the exponent form.
    TEST(JsonReader, DescribesFloatsInPlainDecimals)
    {
        // The shortest digits are padded with zeros to reach their place. 1.8446744073709552e19
        // has 17 digits but needs 20 before the point, so three zeros follow; 1.5e-7 gets six
        // zeros between the point and its digits.
        const std::pair<double, std::string_view> floats[] = {
            { 1.0, "floating point `1.0`" },
            { 1.5, "floating point `1.5`" },
            { -0.0, "floating point `-0.0`" },
            { 1.8446744073709552e19, "floating point `18446744073709552000.0`" },
            { 1e21, "floating point `1000000000000000000000.0`" },
            { 1.5e-7, "floating point `0.00000015`" },
            { -2.5e-3, "floating point `-0.0025`" },
            { 123.456, "floating point `123.456`" },
        };
        for (const auto& [value, text] : floats) {
            SCOPED_TRACE(text);
            // Comparing text rather than numbers matters for the negative zero, since -0.0 and 0.0
            // are equal as doubles.
            EXPECT_EQ(json::describe_float(value), text);
        }
    }

    TEST(JsonWriter, FormatsNumbersAndStrings)
    {
        // The rows at 1e15 and 1e16 fix where large numbers change to the exponent form. The plain
        // form keeps a ".0" so that the number is read back as a float, not an integer; in the
        // exponent form a whole mantissa stays bare, as in `1e20`.
        const std::pair<double, std::string_view> floats[] = {
            { 1.0, "1.0" },
            { 1.5, "1.5" },
            { 1e20, "1e20" },
            { 1e16, "1e16" },
            { 1e15, "1000000000000000.0" },
            { 1.5e-7, "1.5e-7" },
            { 0.001234, "0.001234" },
            { -2.5e30, "-2.5e30" },
            { 123.456, "123.456" },
        };
        for (const auto& [value, text] : floats) {
            SCOPED_TRACE(text);
            EXPECT_EQ(json::format_double(value), text);
        }
        EXPECT_EQ(json_quote("a\"b\\c/d\x01\x1f\x7f\b\f\n\r\té"), "\"a\\\"b\\\\c/d\\u0001\\u001f\x7f\\b\\f\\n\\r\\té\"");
    }

    // The row with a zero byte gives its length, 10, explicitly (3 + 1 + 6), because a view made
    // from the bare literal would end at that byte. The raw literals show the output as it is: two
    // backslashes going in come out as four.
    TEST(JsonWriter, EscapesAtEveryPlaceInAString)
    {
        // Plain runs are copied whole, so the edges of a run are where a slip would show.
        const Case cases[] = {
            { "", R"("")" },
            { "plain", R"("plain")" },
            { "\"", R"("\"")" },
            { "\"starts", R"("\"starts")" },
            { "ends\n", R"("ends\n")" },
            { "a\\\\b", R"("a\\\\b")" }, // two in a row
            { "\t\r\n", R"("\t\r\n")" },
            { std::string_view("nul\0inside", 10), R"("nul\u0000inside")" },
            { "é\x1f€", "\"é\\u001f€\"" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.expected);
            EXPECT_EQ(json_quote(c.input), c.expected);
        }
    }

    TEST(JsonWriter, FindsAnEscapeAtEveryPlaceOfALongText)
    {
        // Long texts are looked at in blocks of eight or sixteen bytes: an escape at any offset of a
        // block is found, a second one after it is not missed, and the bytes next to the escaped ones
        // are left as they are.
        const std::pair<char, std::string_view> escapes[]
            = { { '"', "\\\"" }, { '\\', "\\\\" }, { '\0', "\\u0000" }, { '\x1f', "\\u001f" } };
        // The four bytes cover both special printable characters and the two ends of the control
        // range.
        for (const auto& [byte, escaped] : escapes) {
            for (std::size_t at = 0; at < 40; ++at) {
                // A step of 7 is no divisor of the block sizes, so the distance between the
                // escapes varies without trying every pair. From some starts, such as 4, 11 and
                // 39, `next` lands on 40, one past the text, and that round has a single escape.
                for (std::size_t next = at + 1; next <= 40; next += 7) {
                    SCOPED_TRACE(::testing::Message() << at << " " << next);
                    std::string text(40, 'a');
                    text[at] = byte;
                    std::string expected = "\"" + std::string(at, 'a') + std::string(escaped);
                    if (next < 40) {
                        text[next] = '\n';
                        // Both escapes replace a letter, so the text stays 40 bytes long. With at
                        // = 3 and next = 10 the expected output has 3 letters, the first escape, 6
                        // letters, `\n` and 29 letters, which accounts for 3 + 1 + 6 + 1 + 29 = 40
                        // bytes.
                        expected += std::string(next - at - 1, 'a') + "\\n" + std::string(39 - next, 'a');
                    } else {
                        expected += std::string(39 - at, 'a');
                    }
                    EXPECT_EQ(json_quote(text), expected + "\"");
                }
            }
        }
        // These are the near misses: the space is the byte after the control range, `!` and `#`
        // surround the quote, `[` and `]` surround the backslash. The literal is split before 0123
        // because those digits would otherwise be taken as part of the hex escape.
        const std::string plain = " !#[]~\x7f\xc3\xa9\xe2\x82\xac !#[]~\x7f\xc3\xa9\xe2\x82\xac" "0123";
        EXPECT_EQ(json_quote(plain), "\"" + plain + "\"");
    }

    TEST(JsonWriter, WritesThePrettyStoreForm)
    {
        auto document = parse_json(R"({"z":[],"a":{"x":[1,{"y":null}],"e":{}}})");
        ASSERT_OK(document);
        // Each level is indented by two spaces and keys are sorted, but an empty list or object
        // stays on one line. No newline follows the closing brace.
        EXPECT_EQ(write_json(document.value(), JsonStyle::Pretty),
            "{\n  \"a\": {\n    \"e\": {},\n    \"x\": [\n      1,\n      {\n        \"y\": null\n      }\n    ]\n  },\n"
            "  \"z\": []\n}");
    }

    // A record with required, optional and defaulted members, shaped like the stored messages.
    struct Note {
        // The three strings are required: a missing one is an error, and so is null.
        std::string id;
        std::string role;
        std::string content;
        // For the optional members a missing key and null both leave the member empty, but an
        // explicit null still counts as seen, so a second "notes" is a duplicate.
        std::optional<std::string> notes;
        std::optional<std::vector<std::string>> images;
        // A member marked Absent::Default may be left out and then keeps this initial value. It
        // may not be null: `{"starred":null}` is a type error.
        bool starred = false;
        // Only integers from 0 to 4294967295 fit. One more is an invalid value, whereas `1.0` and
        // `"5"` are invalid types, since neither is converted.
        std::uint32_t count = 0;
        std::vector<std::string> tags;

        // This name appears in messages, as in "expected struct Note".
        static constexpr std::string_view json_name = "Note";
        static constexpr auto fields()
        {
            // The order here is a contract: it gives each member its position in the array form,
            // the order of the written keys and the order in which missing members are looked for.
            // Moving an entry changes how stored arrays are read.
            return std::tuple {
                field("id", &Note::id),
                field("role", &Note::role),
                field("content", &Note::content),
                field("notes", &Note::notes),
                field("images", &Note::images),
                field("starred", &Note::starred, Absent::Default),
                field("count", &Note::count, Absent::Default),
                field("tags", &Note::tags, Absent::Default),
            };
        }
    };

    std::string text_error(std::string_view text)
    {
        auto read = read_json_text<Note>(text);
        return read.ok() ? std::string("(no error)") : read.error().text;
    }

    // Parsing and mapping are separate steps here. The "(bad fixture)" prefix marks a row whose
    // text is not valid JSON, so it can't be mistaken for an error of the mapping.
    std::string value_error(std::string_view text)
    {
        auto value = parse_json(text);
        if (!value.ok())
            return "(bad fixture) " + value.error().text;
        auto read = read_json_value<Note>(value.value());
        return read.ok() ? std::string("(no error)") : read.error().text;
    }

    // Members are checked in the order of the text, and missing ones only at the closing brace, so
    // `{"content":5}` reports the wrong type and not the missing id. A wrong scalar is reported at
    // its last byte, a wrong map just before its opening brace: in `{"images":{}}` that is column
    // 10. A duplicate is noticed once its key is read, before its value, so `{"id":"a","id":5}`
    // says duplicate and not wrong type.
    TEST(JsonRecords, ReportTheReadersMessagesFromText)
    {
        // Unknown members are skipped but must still be well formed, with some wording of their
        // own: a comma before the closing brace gives "key must be a string" in a skipped object,
        // where parse_json says "trailing comma". In the array form a ninth element is refused
        // where it starts, column 35 in the row with "x".
        const Case cases[] = {
            { "{}", "missing field `id` at line 1 column 2" },
            { R"({"id":"a","content":"c"})", "missing field `role` at line 1 column 24" },
            { R"({"content":5})", "invalid type: integer `5`, expected a string at line 1 column 12" },
            { R"({"role":1,"id":2})", "invalid type: integer `1`, expected a string at line 1 column 9" },
            { R"({"id":null})", "invalid type: null, expected a string at line 1 column 10" },
            { R"({"id":"a","id":"a"})", "duplicate field `id` at line 1 column 14" },
            { R"({"notes":null,"notes":"x"})", "duplicate field `notes` at line 1 column 21" },
            { R"({"id":"a","id":5})", "duplicate field `id` at line 1 column 14" },
            { R"({"images":"x"})", "invalid type: string \"x\", expected a sequence at line 1 column 13" },
            { R"({"images":["a",1]})", "invalid type: integer `1`, expected a string at line 1 column 16" },
            { R"({"images":{}})", "invalid type: map, expected a sequence at line 1 column 10" },
            { R"({"starred":null})", "invalid type: null, expected a boolean at line 1 column 15" },
            { R"({"tags":null})", "invalid type: null, expected a sequence at line 1 column 12" },
            { R"({"count":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 12" },
            { R"({"count":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 11" },
            { R"({"count":18446744073709551616})",
                "invalid type: floating point `18446744073709552000.0`, expected u32 at line 1 column 29" },
            { R"({"count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 11" },
            { R"({"count":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 19" },
            { R"({"count":"5"})", "invalid type: string \"5\", expected u32 at line 1 column 12" },
            { "5", "invalid type: integer `5`, expected struct Note at line 1 column 1" },
            { "null", "invalid type: null, expected struct Note at line 1 column 4" },
            { R"("a\"b")", "invalid type: string \"a\\\"b\", expected struct Note at line 1 column 6" },
            { "[]", "invalid length 0, expected struct Note with 8 elements at line 1 column 2" },
            { R"(["a","b"])", "invalid length 2, expected struct Note with 8 elements at line 1 column 9" },
            { R"(["a","b","c",null,null,false,0,[],"x"])", "trailing characters at line 1 column 35" },
            { R"(["a","b","c",null,null,false,0,[],])", "trailing comma at line 1 column 35" },
            { R"({"id":"a","role":"r","content":"c"} {})", "trailing characters at line 1 column 37" },
            { R"({"id":"a","role":"r","content":"c","x":[1,})", "expected value at line 1 column 43" },
            { R"({"id":"a","role":"r","content":"c","x":{"k":1,}})", "key must be a string at line 1 column 47" },
            { "{\"id\":\"a\"\n,\"id\" :1}", "duplicate field `id` at line 2 column 6" },
            { "{\"id\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9" },
            { "{\"x\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.input);
            EXPECT_EQ(text_error(c.input), c.expected);
        }
    }

    // The same mistakes can read differently here. A ninth array element gives "invalid length 9"
    // instead of "trailing characters", because the whole list is already known. Elements are
    // still converted before the length is judged: `[5]` complains about the 5, not about the
    // seven that are absent.
    TEST(JsonRecords, ReportTheReadersMessagesFromParsedValues)
    {
        const Case cases[] = {
            { "{}", "missing field `id`" },
            // Parsed objects are visited in byte order of their keys, so `id` is checked first.
            { R"({"role":1,"id":2})", "invalid type: integer `2`, expected a string" },
            { R"({"content":5})", "invalid type: integer `5`, expected a string" },
            { "5", "invalid type: integer `5`, expected struct Note" },
            { "[]", "invalid length 0, expected struct Note with 8 elements" },
            { "[5]", "invalid type: integer `5`, expected a string" },
            { R"(["a","b","c",null,null,false,0,[],"x"])", "invalid length 9, expected fewer elements in array" },
            { R"({"count":1.5})", "invalid type: floating point `1.5`, expected u32" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.input);
            EXPECT_EQ(value_error(c.input), c.expected);
        }
    }

    TEST(JsonRecords, ReadBothFormsAndSkipUnknownKeys)
    {
        // Keys are matched by exact case: "ID" is an unknown key, otherwise its 5 would be a type
        // error. The lone surrogate inside "extra" would be refused in a string that is decoded.
        auto from_object = read_json_text<Note>(
            R"({"ID":5,"id":"a","role":"r","content":"c","extra":{"deep":[1,{"x":"\ud800"}]},"images":[]})");
        ASSERT_OK(from_object);
        EXPECT_EQ(from_object.value().id, "a");
        // Comparing the optional with an empty vector holds only if it has a value, so this tells
        // an empty list from an absent one.
        EXPECT_EQ(from_object.value().images, std::vector<std::string> {});
        EXPECT_FALSE(from_object.value().notes.has_value());

        // The array form may stop early: five of the eight members are given, and the three
        // defaulted ones at the end keep their initial values.
        auto from_array = read_json_text<Note>(R"(["a","b","c",null,["i"]])");
        ASSERT_OK(from_array);
        EXPECT_EQ(from_array.value().content, "c");
        EXPECT_EQ(from_array.value().images, std::vector<std::string> { "i" });
        EXPECT_TRUE(from_array.value().tags.empty());

        // A skipped value is not decoded, so its bytes are not checked either.
        auto skipped_bytes = read_json_text<Note>("{\"id\":\"a\",\"role\":\"r\",\"content\":\"c\",\"x\":\"\xC0\xAF\"}");
        ASSERT_OK(skipped_bytes);
        // The same two bytes are refused in a member that is kept, at the closing quote in column
        // 10.
        EXPECT_EQ(read_json_text<Note>("{\"id\":\"\xC0\xAF\"}").error().text,
            "invalid unicode code point at line 1 column 10");

        auto key_with_escape = read_json_text<Note>(R"({"\u0069d":"a","role":"r","content":"c"})");
        ASSERT_OK(key_with_escape);
        EXPECT_EQ(key_with_escape.value().id, "a");
    }

    TEST(JsonRecords, WriteInDeclarationOrder)
    {
        // The initialisers go by position and have to follow the struct's declaration. An empty
        // optional is written as null, not left out, while an optional holding an empty list is
        // written as [].
        Note note { "a", "r", "c", std::nullopt, std::vector<std::string> {}, true, 3, { "x", "y" } };
        EXPECT_EQ(write_json_text(note),
            R"({"id":"a","role":"r","content":"c","notes":null,"images":[],"starred":true,"count":3,"tags":["x","y"]})");
        // Records keep the order of fields() in the pretty form too, unlike parsed documents,
        // whose keys come out sorted.
        EXPECT_EQ(write_json_text(note, JsonStyle::Pretty),
            "{\n  \"id\": \"a\",\n  \"role\": \"r\",\n  \"content\": \"c\",\n  \"notes\": null,\n  \"images\": [],\n"
            "  \"starred\": true,\n  \"count\": 3,\n  \"tags\": [\n    \"x\",\n    \"y\"\n  ]\n}");
        auto back = read_json_text<Note>(write_json_text(note, JsonStyle::Pretty));
        ASSERT_OK(back);
        EXPECT_EQ(back.value().tags, note.tags);
    }

} // namespace
} // namespace zorva::core

namespace zorva::core {
namespace {

    // A record whose array form must hold every member, optional ones as null.
    struct Row {
        std::optional<std::string> id;
        std::optional<std::int32_t> month;

        static constexpr std::string_view json_name = "Row";
        // Turns off the early stop of the array form, which would otherwise let optional members
        // be missing from its end.
        static constexpr bool json_every_field_in_array = true;
        static constexpr auto fields() { return std::tuple { field("id", &Row::id), field("month", &Row::month) }; }
    };

    TEST(JsonRecords, CanRequireEveryMemberInTheArrayForm)
    {
        // The flag concerns arrays only: an object may still leave out both members.
        EXPECT_OK(read_json_text<Row>("{}"));
        EXPECT_OK(read_json_text<Row>("[null,null]"));
        // One element is too few even though month is optional. The error stands at the closing
        // bracket, column 5.
        EXPECT_EQ(read_json_text<Row>(R"(["a"])").error().text,
            "invalid length 1, expected struct Row with 2 elements at line 1 column 5");
        // The rule holds for parsed values as well, with the same wording but no position.
        auto value = parse_json(R"(["a"])");
        ASSERT_OK(value);
        EXPECT_EQ(read_json_value<Row>(value.value()).error().text, "invalid length 1, expected struct Row with 2 elements");
    }

} // namespace
} // namespace zorva::core
