/*
 * Describes the program as a package: a version split into its parts, and the name, authors and
 * description around it.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zorva::config {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release; // empty: none
    std::string build; // empty: none

    // Versions that differ only in their build text are unequal here, although semantic versioning
    // gives them the same precedence.
    bool operator==(const SemanticVersion&) const = default;
};

// Parses "major.minor.patch[-pre][+build]" with no leading zeros.
core::Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string build_package_name;
    std::string description;
};

core::Result<PackageInfo> build_package_info();

} // namespace zorva::config
