#pragma once

#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace zorva::files {

struct FsWellKnownDir {
    std::string label;
    std::string path;

    static constexpr std::string_view json_name = "FsWellKnownDir";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("label", &FsWellKnownDir::label),
            core::field("path", &FsWellKnownDir::path),
        };
    }
};

// fs_well_known_dirs: the profile folder (USERPROFILE, else HOME) and those of its sub-folders
// Desktop, Documents, Downloads, Pictures, Music and Videos that exist; only "Home" when none of
// them does. "USERPROFILE not set" when neither variable holds a UTF-8 text.
core::Result<std::vector<FsWellKnownDir>> well_known_folders();

} // namespace zorva::files
