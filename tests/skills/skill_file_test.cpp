/*
 * Checks the SKILL.md text format in both directions, without touching the disk. parse_skill_md
 * splits a text into front matter fields and a body, and compose_skill_md builds such a text from
 * a name, a description and a prompt. The parser reports no error: front matter it cannot accept
 * leaves the fields empty while the body is still split off. The round-trip test feeds the output
 * of one function to the other, so their quoting rules have to change together.
 */
#include <gtest/gtest.h>

#include "skills/skill_file.h"

namespace zorva::skills {
namespace {

TEST(ParseSkillMd, SplitsFrontMatterAndBody)
{
    // The label is there to name the failing case in the trace; the other fields are the input and
    // the expected parts.
    struct Case {
        std::string_view label;
        std::string_view text;
        std::string_view name;
        std::string_view description;
        std::string_view body;
    };
    // The opening must come first apart from blank lines, so a byte-order mark turns the whole
    // text into body. The closing is found by three hyphens at the start of a line: "----" leaves
    // "-" in the body, and later rules stay there. Without a closing the rest is front matter and
    // the body is empty.
    const Case cases[] = {
        { "plain", "---\nname: A\ndescription: B\n---\n\nHello", "A", "B", "Hello" },
        { "crlf", "---\r\nname: A\r\ndescription: B\r\n---\r\n\r\nHello", "A", "B", "Hello" },
        { "no front matter", "Hello", "", "", "Hello" },
        { "no opening", "name: A\n---\nBody", "", "", "name: A\n---\nBody" },
        { "blank lines around", "\n\n---\nname: A\n---\nBody\n\n", "A", "", "Body" },
        { "no closing", "---\nname: A", "A", "", "" },
        { "opening then closing", "---\n---\nBody", "", "", "" },
        { "four hyphens", "---\nname: A\n----\nBody", "A", "", "-\nBody" },
        { "closing with text", "---\nname: A\n--- end\nBody", "A", "", "end\nBody" },
        { "later rules", "---\nname: A\n---\nx\n---\ny", "A", "", "x\n---\ny" },
        { "byte-order mark", "\xEF\xBB\xBF---\nname: A\n---\nB", "", "", "\xEF\xBB\xBF---\nname: A\n---\nB" },
        { "list in allowed-tools", "---\nname: A\nallowed-tools: [Read, Write]\n---\nB", "", "", "B" },
        { "text allowed-tools", "---\nname: A\nallowed-tools: Read, Write\n---\nB", "A", "", "B" },
        { "yes is no boolean", "---\nname: A\nuser-invocable: yes\n---\nB", "", "", "B" },
        { "empty boolean", "---\nname: A\nuser-invocable:\n---\nB", "", "", "B" },
        { "quoted boolean", "---\nname: A\nuser-invocable: 'true'\n---\nB", "", "", "B" },
        { "True", "---\nname: A\nuser-invocable: True\n---\nB", "A", "", "B" },
        { "repeated name", "---\nname: A\nname: B\n---\nC", "", "", "C" },
        { "other keys pass", "---\nname: A\ntags: [a, b]\nmeta: {x: 1}\n---\nC", "A", "", "C" },
        { "number is text", "---\nname: 42\n---\n", "42", "", "" },
        { "quoted colon", "---\nname: 'x: y'\n---\n", "x: y", "", "" },
        { "case matters", "---\nName: A\n---\n", "", "", "" },
        { "only a comment", "---\n# nothing\n---\nBody", "", "", "Body" },
        { "two documents", "---\nname: A\n---\nname: B\n", "A", "", "name: B" },
        { "alias", "---\nx: &n Shared\nname: *n\n---\n", "Shared", "", "" },
        { "colon in plain value", "---\nname: A\ndescription: Note: read first\n---\nB", "", "", "B" },
        { "block scalar", "---\nname: A\ndescription: |\n  two\n  lines\n---\nB", "A", "two\nlines", "B" },
    };
    // Front matter is accepted or dropped as a whole: a repeated name, a list in allowed-tools or
    // "yes" for a boolean also loses a valid name. Unknown keys do no harm.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ParsedSkill parsed = parse_skill_md(c.text);
        EXPECT_EQ(parsed.frontmatter.name, c.name);
        EXPECT_EQ(parsed.frontmatter.description, c.description);
        EXPECT_EQ(parsed.body, c.body);
    }
    // Booleans are accepted in upper case too.
    EXPECT_TRUE(parse_skill_md("---\nuser-invocable: TRUE\ndisable-model-invocation: false\n---\n")
                    .frontmatter.user_invocable);
    // Spaces inside quotes belong to the value, and the parser keeps them.
    EXPECT_EQ(
        parse_skill_md("---\nargument-hint: '  <file>  '\n---\n").frontmatter.argument_hint, "  <file>  ");
}

TEST(ParseSkillMd, RefusesDeepNestingWithoutHarm)
{
    // The brackets are balanced, so depth is what gets refused, not bad syntax. A parser that
    // recursed 10000 levels could run out of stack. The body is still split off.
    std::string deep
        = "---\nname: A\nx: " + std::string(10000, '[') + std::string(10000, ']') + "\n---\nBody";
    ParsedSkill parsed = parse_skill_md(deep);
    EXPECT_EQ(parsed.frontmatter.name, "");
    EXPECT_EQ(parsed.body, "Body");
}

// Values that YAML reads otherwise are quoted on the way in, so what is saved reads back.
TEST(ComposeSkillMd, ReadsBackWhatWasWritten)
{
    // Covers characters with a meaning at the start of a value, words such as "42", "true" and "~"
    // that would read as other types, and line breaks, including the Unicode ones U+0085 and
    // U+2028.
    const std::string_view values[] = { "My Skill", "Note: read first", "Tips #1", "two\nlines", "\"quoted\"",
        "'single'", "[list]", "{map}", "&anchor", "*star", "!tag", "|pipe", ">fold", "%percent", "- dash",
        "ends:", "back\\slash", "tab\there", "42", "true", "null", "~", "@at", "`tick",
        "caf\xC3\xA9 \xE2\x80\x94 ok", "\xC2\x85next-line", "x\xE2\x80\xA8y" };
    for (auto value : values) {
        SCOPED_TRACE(value);
        // The same value fills both fields, so name and description must each be quoted correctly.
        ParsedSkill parsed = parse_skill_md(compose_skill_md(value, value, "Body."));
        EXPECT_EQ(parsed.frontmatter.name, value);
        EXPECT_EQ(parsed.frontmatter.description, value);
        EXPECT_EQ(parsed.body, "Body.");
    }
}

TEST(ComposeSkillMd, KeepsOrdinaryValuesPlain)
{
    // Guards against quoting everything, which would also read back correctly but change how
    // ordinary files look.
    EXPECT_EQ(compose_skill_md("My Skill", "Does things.", "Be brief."),
        "---\nname: My Skill\ndescription: Does things.\n---\n\nBe brief.");
    // An empty description is written bare, with the space after the colon kept.
    EXPECT_EQ(compose_skill_md("A", "", ""), "---\nname: A\ndescription: \n---\n\n");
    EXPECT_EQ(compose_skill_md("Tips #1", "Note: read first", "x"),
        "---\nname: \"Tips #1\"\ndescription: \"Note: read first\"\n---\n\nx");
}

} // namespace
} // namespace zorva::skills
