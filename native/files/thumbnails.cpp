/*
 * Turns file paths into Base64 PNG thumbnails by asking a provider for bitmaps.
 * load_image_thumbnails checks the number of paths and settles the size; shell_thumbnails then
 * builds one list of attempts and runs thumbnail_of on each path with it. A path without a
 * thumbnail leaves an empty slot, so results match their paths by index.
 */
#include "files/thumbnails.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/paths.h"
#include "core/base64.h"
#include "files/paths.h"
#include "files/thumbnail_png.h"

namespace zorva::files {

namespace {

    constexpr std::int64_t kIconSide = 48;

    // The final absolute path with every link resolved; none when it cannot be had.
    std::optional<std::string> canonical_path(const std::string& path)
    {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved)
            return std::nullopt;
        std::string text(resolved);
        // realpath allocated this buffer because it was given a null target, so it is released
        // with free once copied.
        std::free(resolved);
        return text;
    }

    std::optional<std::string> thumbnail_of(const std::string& path, const std::vector<ThumbnailAttempt>& attempts,
        platform::ThumbnailProvider& provider)
    {
        if (!core::is_file(path))
            return std::nullopt;
        auto canonical = canonical_path(path);
        if (!canonical)
            return std::nullopt;
        // A failed call and an icon-sized answer both lead to the next attempt; the first larger
        // bitmap decides the result, even if its conversion then fails.
        for (const auto& attempt : attempts) {
            auto bitmap = provider.image(*canonical, attempt.size, attempt.flags);
            if (!bitmap.ok() || is_icon_sized(bitmap.value()))
                continue;
            auto png = bitmap_to_png_bytes(bitmap.value());
            if (!png.ok())
                return std::nullopt;
            return core::encode_base64(png.value());
        }
        return std::nullopt;
    }

} // namespace

std::vector<ThumbnailAttempt> thumbnail_attempts(std::uint32_t max_dim)
{
    using namespace platform;
    // For 128 the sizes are 256, 128, 128, 128; for 512 all four are 512.
    return {
        { "RESIZETOFIT|BIGGERSIZEOK (large, force extract)", std::max<std::uint32_t>(max_dim, 256), kBiggerSizeOk },
        { "RESIZETOFIT|BIGGERSIZEOK (grid)", max_dim, kBiggerSizeOk },
        { "RESIZETOFIT (grid)", max_dim, kResizeToFit },
        { "RESIZETOFIT|THUMBNAILONLY (grid)", max_dim, kThumbnailOnly },
    };
}

bool is_icon_sized(const platform::Bitmap& bitmap)
{
    // The sign is dropped and both sides must fit: 48 by -48 is an icon, 48 by 49 is not.
    return std::abs(static_cast<std::int64_t>(bitmap.width)) <= kIconSide
        && std::abs(static_cast<std::int64_t>(bitmap.height)) <= kIconSide;
}

std::vector<std::optional<std::string>> shell_thumbnails(const std::vector<std::string>& paths, std::uint32_t max_dim,
    platform::ThumbnailProvider& provider)
{
    std::vector<std::optional<std::string>> thumbnails;
    if (paths.empty())
        return thumbnails;
    auto attempts = thumbnail_attempts(max_dim);
    thumbnails.reserve(paths.size());
    for (const auto& path : paths)
        thumbnails.push_back(thumbnail_of(path, attempts, provider));
    return thumbnails;
}

std::uint32_t settle_thumbnail_size(std::optional<std::uint32_t> max_dim)
{
    if (!max_dim)
        return kDefaultThumbnailSize;
    // A given size of 0 becomes 32 and 1000 becomes 512.
    return std::clamp<std::uint32_t>(*max_dim, 32, 512);
}

core::Result<std::vector<std::optional<std::string>>> load_image_thumbnails(std::vector<std::string> paths,
    std::optional<std::uint32_t> max_dim, platform::ThumbnailProvider& provider)
{
    if (paths.empty())
        return std::vector<std::optional<std::string>> {};
    if (paths.size() > kMaxThumbnailPaths)
        return core::fail("Too many paths (max {})", kMaxThumbnailPaths);
    return shell_thumbnails(paths, settle_thumbnail_size(max_dim), provider);
}

} // namespace zorva::files
