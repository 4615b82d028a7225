/*
 * Looks up a built-in skill template by its exact id; the result's id views the caller's
 * characters, which must outlive it.
 */
#include "skills/builtin_templates.h"

namespace zorva::skills {

std::optional<BuiltinTemplate> find_builtin_template(std::string_view id)
{
    if (id == "builtin/front-end-designer")
        return BuiltinTemplate { id, "Front End Designer", front_end_designer_template() };
    if (id == "builtin/cursor-prompt-engineer")
        return BuiltinTemplate { id, "Cursor Prompt Engineer", cursor_prompt_engineer_template() };
    return std::nullopt;
}

} // namespace zorva::skills
