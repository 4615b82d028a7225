#pragma once

// How large the parts of one skill may be. A skill is text written by people: SKILL.md is read
// whole at every listing and the resources go whole into a prompt, so each bound sits far above
// any real skill and far below what would hurt the listing, the prompt or the disk.

#include <cstdint>

namespace zorva::skills {

inline constexpr std::uint64_t kMaxSkillMdSize = std::uint64_t { 512 } << 10;
inline constexpr std::uint64_t kMaxResourceSize = std::uint64_t { 16 } << 20;
// Every file of one skill folder together, and so also its assembled prompt.
inline constexpr std::uint64_t kMaxSkillSize = std::uint64_t { 64 } << 20;

} // namespace zorva::skills
