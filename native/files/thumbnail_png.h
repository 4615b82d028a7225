#pragma once

#include <string>

#include "core/result.h"
#include "platform/thumbnails.h"

namespace zorva::files {

// Both the raw rows and the RGBA buffer are refused above this size.
inline constexpr std::uint64_t kBitmapByteLimit = 33554432;

// The bitmap as an 8-bit RGBA PNG of its absolute width and height, upright: the rows of a
// bottom-up bitmap are reversed, those of a top-down one kept. 24-bit pixels get alpha 255, 32-bit
// ones keep theirs. Fails with a text: "bitmap size out of range (...)", "GetBitmapBits failed"
// (fewer bits than the rows need), "RGBA buffer would be too large", "unsupported bitmap bpp N",
// or the PNG encoder's message.
core::Result<std::string> bitmap_to_png_bytes(const platform::Bitmap& bitmap);

// The RGBA pixels bitmap_to_png_bytes encodes, row after row from the top.
core::Result<std::string> bitmap_to_rgba(const platform::Bitmap& bitmap);

// An 8-bit RGBA picture as PNG bytes.
core::Result<std::string> encode_png_rgba(const std::string& rgba, std::uint32_t width, std::uint32_t height);

} // namespace zorva::files
