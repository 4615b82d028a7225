#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorva::config {

// The program's icon, drawn at any size: a gold "Z" on a near-black rounded square. Shared by the
// window icon compiled into the program and the icon files installed for the desktop.
// Pixels are 8-bit red, green, blue and alpha, rows from the top.
namespace icon_art {

// Coverage of one sample point, in a 1024-unit square.
constexpr bool inside_square(int x, int y)
{
    constexpr int radius = 220, low = 40, high = 984;
    if (x < low || x > high || y < low || y > high)
        return false;
    int cx = x < low + radius ? low + radius : (x > high - radius ? high - radius : x);
    int cy = y < low + radius ? low + radius : (y > high - radius ? high - radius : y);
    long dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= long(radius) * radius;
}

constexpr bool inside_z(int x, int y)
{
    constexpr int left = 270, right = 754, top = 250, bottom = 774, bar = 130;
    if (x < left || x > right || y < top || y > bottom)
        return false;
    if (y <= top + bar || y >= bottom - bar)
        return true;
    // The diagonal from the top bar's right end to the bottom bar's left end.
    long along = long(right - x) * (bottom - top) - long(y - top) * (right - left);
    long width = long(bar) * 3 / 2 * (right - left);
    return along >= -width / 2 && along <= width / 2;
}

constexpr void fill(std::uint8_t* pixels, int size)
{
    constexpr int samples = 4;
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            int square = 0, letter = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    int x = (column * samples + sx) * 1024 / (size * samples) + 1024 / (size * samples * 2);
                    int y = (row * samples + sy) * 1024 / (size * samples) + 1024 / (size * samples * 2);
                    if (inside_square(x, y)) {
                        ++square;
                        if (inside_z(x, y))
                            ++letter;
                    }
                }
            }
            constexpr int total = samples * samples;
            // Gold over the dark ground in proportion to the letter's coverage.
            int red = (0x12 * (square - letter) + 0xF5 * letter) / (square ? square : 1);
            int green = (0x12 * (square - letter) + 0xB3 * letter) / (square ? square : 1);
            int blue = (0x14 * (square - letter) + 0x01 * letter) / (square ? square : 1);
            std::uint8_t* pixel = pixels + (std::size_t(row) * size + column) * 4;
            pixel[0] = std::uint8_t(red);
            pixel[1] = std::uint8_t(green);
            pixel[2] = std::uint8_t(blue);
            pixel[3] = std::uint8_t(255 * square / total);
        }
    }
}

inline std::vector<std::uint8_t> render(int size)
{
    std::vector<std::uint8_t> pixels(std::size_t(size) * size * 4);
    fill(pixels.data(), size);
    return pixels;
}

template <int Size> constexpr std::array<std::uint8_t, std::size_t(Size) * Size * 4> render_fixed()
{
    std::array<std::uint8_t, std::size_t(Size) * Size * 4> pixels {};
    fill(pixels.data(), Size);
    return pixels;
}

} // namespace icon_art

} // namespace zorva::config
