#pragma once

// The thumbnail provider: the system's picture of a file, as a bitmap of raw rows.

#include <cstdint>
#include <string>

#include "core/result.h"

namespace zorva::platform {

enum class ChannelOrder {
    Bgr, // blue, green, red[, alpha]: the order of device-independent bitmaps
    Rgb, // red, green, blue[, alpha]: the order decoders give
};

// Rows of `stride` bytes, 24 or 32 bits per pixel. A positive height stores the rows bottom-up
// (the last row of the picture first), a negative one top-down.
struct Bitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    std::uint16_t bits_per_pixel = 32;
    ChannelOrder order = ChannelOrder::Bgr;
    std::string bits;
};

// Flag bits of one image request.
inline constexpr std::uint32_t kResizeToFit = 0;
inline constexpr std::uint32_t kBiggerSizeOk = 1;
inline constexpr std::uint32_t kThumbnailOnly = 8;

class ThumbnailProvider {
public:
    virtual ~ThumbnailProvider() = default;
    // The picture of the file at `path` for a square of `size` pixels, or a text saying why there
    // is none. Any thread; calls may run on several threads at once.
    virtual core::Result<Bitmap> image(const std::string& path, std::uint32_t size, std::uint32_t flags) = 0;
};

// No camera or scanner makes a picture this large; one that claims more is refused from its header,
// before anything is decoded.
inline constexpr std::uint64_t kMaxPicturePixels = 100'000'000;

// Decodes the picture itself (PNG, JPEG and whatever else the system decoder reads), scaled to fit
// the square with its aspect kept and turned upright as its EXIF orientation says. The flags change
// nothing: there is no thumbnail cache and no icon to fall back to. Pictures of more than
// kMaxPicturePixels are refused ("picture is too large").
ThumbnailProvider& system_thumbnail_provider();

} // namespace zorva::platform
