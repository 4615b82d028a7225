#pragma once

// SKILL.md: an optional YAML front matter between "---" lines, then the body (the system prompt).

#include <string>
#include <string_view>

namespace zorva::skills {

struct SkillFrontmatter {
    std::string name;
    std::string description;
    bool disable_model_invocation = false;
    bool user_invocable = false;
    std::string allowed_tools;
    std::string model;
    std::string context;
    std::string agent;
    std::string argument_hint;
};

struct ParsedSkill {
    SkillFrontmatter frontmatter;
    std::string body;
};

// Never fails: a front matter that does not read gives the default record; the body stands.
ParsedSkill parse_skill_md(std::string_view text);

// "---\nname: N\ndescription: D\n---\n\nP". A value that YAML would read otherwise (a comment
// sign, ": ", an indicator in front, a line break) is written double-quoted, so it reads back as
// given; ordinary values are written plainly.
std::string compose_skill_md(std::string_view name, std::string_view description, std::string_view prompt);

// The value as it goes after "key: " in the front matter (see compose_skill_md).
std::string yaml_value_text(std::string_view value);

} // namespace zorva::skills
