#pragma once

// The skill store: the skills folder in the application-data folder, skill ids and the folders they
// name, folder slugs and display names, and a skill's _meta.json.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/app_context.h"
#include "core/json.h"
#include "core/result.h"

namespace zorva::skills {

inline constexpr std::string_view kBuiltinPrefix = "builtin/";
inline constexpr std::string_view kBuiltinFolder = "builtin";

// The skills folder, created with the application-data folder on every call.
core::Result<std::filesystem::path> skills_folder(core::AppContext& app);

// Its first 8 bytes are "builtin/".
bool is_builtin_id(std::string_view id);

// Not empty, neither "." nor "..", and holding none of "/", "\", ":" and NUL (a NUL would cut the
// name short at the system call and could turn "..\0" into "..").
bool is_single_folder_name(std::string_view name);

// The folder an id names: a single folder name in the skills folder, or "builtin/" and a single
// folder name in its built-in folder. nullopt for every other form, so no id reaches outside.
std::optional<std::filesystem::path> skill_folder_of(
    const std::filesystem::path& skills, std::string_view id);

std::string skill_folder_slug(std::string_view name);
std::string display_name_from_folder(std::string_view folder);

// Nothing of any kind (a dangling link included) exists at skills / name.
bool is_free_folder_name(const std::filesystem::path& skills, std::string_view name);

struct SkillMeta {
    bool is_built_in = false;
    std::string created_at;
    std::string updated_at;

    static constexpr std::string_view json_name = "SkillMeta";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("isBuiltIn", &SkillMeta::is_built_in),
            core::field("createdAt", &SkillMeta::created_at),
            core::field("updatedAt", &SkillMeta::updated_at),
        };
    }
};

SkillMeta new_skill_meta();
// Never fails: every problem with the file has a fallback.
// `now` stands for both times wherever a fallback is taken (default: the current time).
SkillMeta read_skill_meta(const std::filesystem::path& path, bool builtin_default, std::string now = {});
std::string skill_meta_json(const SkillMeta& meta);


core::Error skill_folder_error(const std::filesystem::path& path, std::string_view os_text);
core::Error skill_md_write_error(const std::filesystem::path& path, std::string_view os_text);
core::Error resources_folder_error(std::string_view os_text);
core::Error meta_write_error(const std::filesystem::path& path, std::string_view os_text);

} // namespace zorva::skills
