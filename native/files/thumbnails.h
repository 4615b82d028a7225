#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/thumbnails.h"

namespace zorva::files {

inline constexpr std::size_t kMaxThumbnailPaths = 64;
inline constexpr std::uint32_t kDefaultThumbnailSize = 128;

// One try of the provider: the first asks for at least 256 pixels, the others for the wished size.
struct ThumbnailAttempt {
    std::string_view label;
    std::uint32_t size;
    std::uint32_t flags;
};
std::vector<ThumbnailAttempt> thumbnail_attempts(std::uint32_t max_dim);

// A bitmap of at most 48 by 48 pixels is an icon, not a picture.
bool is_icon_sized(const platform::Bitmap& bitmap);

// For each path in order, the Base64 text of a PNG thumbnail, or none: for what is not an existing
// file, what the provider cannot picture in any attempt (or only as an icon), or a bitmap that
// cannot be converted. Never fails as a whole. Blocks; run it on the worker pool.
std::vector<std::optional<std::string>> shell_thumbnails(const std::vector<std::string>& paths, std::uint32_t max_dim,
    platform::ThumbnailProvider& provider);

// The size the provider is asked for: 128 when none is given, else clamped to 32..512.
std::uint32_t settle_thumbnail_size(std::optional<std::uint32_t> max_dim);

// The checks of both commands ("Too many paths (max 64)") and the thumbnails.
core::Result<std::vector<std::optional<std::string>>> load_image_thumbnails(std::vector<std::string> paths,
    std::optional<std::uint32_t> max_dim, platform::ThumbnailProvider& provider);

} // namespace zorva::files
