/*
 * Holds the plain data that skill commands return, together with how it becomes JSON. The two
 * import types describe their members in a fields() table, while SkillRecord has a handwritten
 * Codec that can leave a key out.
 */
#pragma once

// The records the skill commands answer.

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace zorva::skills {

// One skill. `argument_hint` is left out of the answer when absent (never written as null), which
// the field-list writer cannot say, hence the codec below.
struct SkillRecord {
    // The id the skill was loaded with, which the other commands accept again.
    std::string id;
    std::string name;
    std::string description;
    // The body of SKILL.md without its front matter; raw_content keeps the text with both.
    std::string system_prompt;
    std::string raw_content;
    // Names within the resources folder, without a path, sorted by bytes.
    std::vector<std::string> resource_files;
    bool builtin = false;
    // Set only when the front matter holds a hint that is not blank.
    std::optional<std::string> argument_hint;
};

struct SkillImportConflict {
    std::string folder_name;
    std::string skill_name;
    std::string existing_id;

    static constexpr std::string_view json_name = "SkillImportConflict";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("folder_name", &SkillImportConflict::folder_name),
            core::field("skill_name", &SkillImportConflict::skill_name),
            core::field("existing_id", &SkillImportConflict::existing_id),
        };
    }
};

struct SkillImportResult {
    std::vector<std::string> imported;
    std::vector<SkillImportConflict> conflicts;

    static constexpr std::string_view json_name = "SkillImportResult";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("imported", &SkillImportResult::imported),
            core::field("conflicts", &SkillImportResult::conflicts),
        };
    }
};

} // namespace zorva::skills

namespace zorva::core::json {

// The specialization must stand in the namespace of the primary template, hence the second
// namespace block. A member added to SkillRecord reaches the answer only if it is also written
// here.
template <> struct Codec<skills::SkillRecord> {
    static std::string expected() { return "struct SkillRecord"; }
    static void write(Writer& writer, const skills::SkillRecord& record)
    {
        writer.begin_object();
        writer.key("id");
        writer.string(record.id);
        writer.key("name");
        writer.string(record.name);
        writer.key("description");
        writer.string(record.description);
        writer.key("system_prompt");
        writer.string(record.system_prompt);
        writer.key("raw_content");
        writer.string(record.raw_content);
        writer.key("resource_files");
        // An empty list goes through the vector codec too, so the key is present either way.
        Codec<std::vector<std::string>>::write(writer, record.resource_files);
        writer.key("builtin");
        writer.boolean(record.builtin);
        if (record.argument_hint) {
            writer.key("argument_hint");
            writer.string(*record.argument_hint);
        }
        writer.end_object();
    }
};

} // namespace zorva::core::json
