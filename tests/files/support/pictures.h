#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zorva::files::testing {

struct Rgba {
    std::uint8_t red, green, blue, alpha;
};

// A decoded picture: 8-bit RGBA rows from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::string rgba;
    Rgba at(int x, int y) const;
};

// Decodes PNG (or any picture) bytes with the system decoder.
std::optional<Picture> decode_picture(const std::string& bytes);

// Writes a picture of `width` by `height` whose left half is `left` and right half `right`, as
// "png" or "jpeg". A JPEG may carry an EXIF orientation (1 to 8).
void write_picture(const std::filesystem::path& file, const char* type, int width, int height, Rgba left, Rgba right,
    std::optional<int> exif_orientation = std::nullopt);

// Channels within `tolerance` of each other (JPEG is lossy).
bool near(Rgba a, Rgba b, int tolerance = 24);

} // namespace zorva::files::testing
