#include "files/well_known_folders.h"

#include <cstdlib>
#include <optional>

#include "core/paths.h"
#include "core/unicode.h"
#include "files/paths.h"

namespace zorva::files {

namespace {
    // An empty variable counts as unset, as it does for the application's other folders.
    std::optional<std::string> profile_variable(const char* name)
    {
        const char* value = std::getenv(name);
        if (!value || !*value || !core::is_valid_utf8(value))
            return std::nullopt;
        return std::string(value);
    }
}

core::Result<std::vector<FsWellKnownDir>> well_known_folders()
{
    auto profile = profile_variable("USERPROFILE");
    if (!profile)
        profile = profile_variable("HOME");
    if (!profile)
        return core::fail_text("USERPROFILE not set");

    // The sub-folders by their plain names: a localised or redirected folder is not looked for.
    std::vector<FsWellKnownDir> candidates { { "Home", *profile } };
    for (std::string_view name : { "Desktop", "Documents", "Downloads", "Pictures", "Music", "Videos" })
        candidates.push_back({ std::string(name), join_path(*profile, name) });

    std::vector<FsWellKnownDir> kept;
    for (auto& candidate : candidates)
        if (core::is_folder(candidate.path))
            kept.push_back(std::move(candidate));
    if (kept.empty())
        kept.push_back({ "Home", *profile });
    return kept;
}

} // namespace zorva::files
