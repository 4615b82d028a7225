#pragma once

#include <optional>
#include <string_view>

namespace zorva::skills {

// The two SKILL.md texts compiled into the program (generated from resources/builtin_skills).
std::string_view front_end_designer_template();
std::string_view cursor_prompt_engineer_template();

struct BuiltinTemplate {
    std::string_view id; // "builtin/<folder>"
    std::string_view display_name; // only used to name the new folder
    std::string_view text; // the whole SKILL.md, written byte for byte
};

// The template whose id is exactly `id`; nullopt for any other text.
std::optional<BuiltinTemplate> find_builtin_template(std::string_view id);

} // namespace zorva::skills
