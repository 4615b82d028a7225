#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zorva::core {

// Every temporary file or folder this program makes beside its target begins with this, so that
// what a crash leaves behind is recognised as ours and nothing else is ever taken for it.
inline constexpr std::string_view kTemporaryPrefix = ".zorva-tmp-";
// The random part that mkstemp and mkdtemp put after a prefix: this many letters and digits.
inline constexpr std::size_t kTemporaryRandomLength = 6;

// How long a temporary entry must have been left unchanged before it counts as a crash's
// leftover: far longer than any write or staged copy takes, a stalled one included.
inline constexpr std::chrono::seconds kStaleTemporaryAge { 3600 };

// What mkstemp and mkdtemp are given for a temporary named `prefix` and that random part.
std::string temporary_template(std::string_view prefix = kTemporaryPrefix);

// `name` is `prefix` followed by exactly `length` ASCII letters and digits, and nothing else.
bool is_temporary_name(std::string_view name, std::string_view prefix = kTemporaryPrefix,
    std::size_t length = kTemporaryRandomLength);

// Removes from `folder` the temporary files that write_file_atomic left there when it was cut
// short: regular files named exactly as it names them, of this user, with no other link, unchanged
// for longer than kStaleTemporaryAge, and not locked by a writer (each writer locks its temporary
// while it writes). Never a folder or a link, and nothing when `folder` itself is a link. Failures
// are passed over, since a leftover that stays does no harm beyond its space.
void remove_stale_temporaries(const std::filesystem::path& folder);

// Removes from `folder` the folders a crash left part-made: each direct entry that `is_ours`
// accepts by name, that is a folder of this user (not a link) and in which nothing, at any depth,
// changed within `age`; links inside are removed, never followed. Nothing when `folder` itself is
// a link; failures are passed over.
void remove_stale_temporary_folders(const std::filesystem::path& folder,
    const std::function<bool(std::string_view)>& is_ours, std::chrono::seconds age = kStaleTemporaryAge);

} // namespace zorva::core
