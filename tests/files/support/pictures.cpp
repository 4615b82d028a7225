/*
 * Makes two-coloured test pictures on disk and decodes picture bytes into one fixed layout, so
 * that tests can compare single pixels. Both directions go through gdk-pixbuf, whose rows may be
 * padded and may have three or four channels. Decoding drops the padding and always yields four
 * bytes per pixel, which is what the pixel lookup relies on.
 */
#include "files/support/pictures.h"

#include <cstdlib>
#include <fstream>
#include <memory>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace zorva::files::testing {

namespace {
    struct Unref {
        void operator()(gpointer object) const { g_object_unref(object); }
    };
}

Rgba Picture::at(int x, int y) const
{
    // Rows are packed, so at width 2 the pixel (1, 1) starts at byte (1 * 2 + 1) * 4 = 12. There
    // is no range check: x and y must lie inside the picture.
    const auto* pixel = reinterpret_cast<const std::uint8_t*>(rgba.data()) + (static_cast<std::size_t>(y) * width + x) * 4;
    return { pixel[0], pixel[1], pixel[2], pixel[3] };
}

std::optional<Picture> decode_picture(const std::string& bytes)
{
    std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new());
    if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr)
        || !gdk_pixbuf_loader_close(loader.get(), nullptr))
        return std::nullopt;
    // The pixbuf belongs to the loader and is not released here; the loader has to live until the
    // pixels are copied.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf)
        return std::nullopt;
    Picture picture;
    picture.width = gdk_pixbuf_get_width(pixbuf);
    picture.height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            // Steps by the row stride, not by width * channels, because rows may end in padding.
            // Without an alpha channel the pixel is stored as opaque, 255.
            const guint8* p = pixels + y * stride + x * channels;
            picture.rgba.push_back(static_cast<char>(p[0]));
            picture.rgba.push_back(static_cast<char>(p[1]));
            picture.rgba.push_back(static_cast<char>(p[2]));
            picture.rgba.push_back(static_cast<char>(channels == 4 ? p[3] : 255));
        }
    return picture;
}

void write_picture(const std::filesystem::path& file, const char* type, int width, int height, Rgba left, Rgba right,
    std::optional<int> exif_orientation)
{
    // JPEG has no alpha, so only PNG gets a fourth channel. The same flag later keeps the
    // "quality" option away from the PNG writer.
    bool alpha = std::string_view(type) == "png";
    std::unique_ptr<GdkPixbuf, Unref> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height));
    int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
    int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // With an odd width the middle column goes to the right: at width 5, columns 0 and 1
            // are left, 2 to 4 right.
            Rgba colour = x < width / 2 ? left : right;
            guint8* p = pixels + y * stride + x * channels;
            p[0] = colour.red;
            p[1] = colour.green;
            p[2] = colour.blue;
            if (alpha)
                p[3] = colour.alpha;
        }
    gchar* buffer = nullptr;
    gsize size = 0;
    if (alpha)
        gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, type, nullptr, nullptr);
    else
        gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, type, nullptr, "quality", "95", nullptr);
    std::string bytes(buffer, size);
    g_free(buffer);
    if (exif_orientation) {
        // An APP1 segment right after the start marker: "Exif", a big-endian TIFF header and one
        // IFD holding only the orientation tag (0x0112, SHORT).
        std::string exif("Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 25);
        exif.push_back(static_cast<char>(*exif_orientation));
        exif.append(std::string("\0\0\0\0\0\0", 6));
        // The length counts its own two bytes but not the marker: 25 + 1 + 6 bytes of data give
        // 34, stored as 0x00 0x22.
        std::size_t length = exif.size() + 2;
        std::string segment("\xFF\xE1", 2);
        segment.push_back(static_cast<char>(length >> 8));
        segment.push_back(static_cast<char>(length & 0xFF));
        // The stored pixels stay as they are; only a decoder that honours the tag turns them.
        bytes.insert(2, segment + exif);
    }
    std::ofstream(file, std::ios::binary) << bytes;
}

bool near(Rgba a, Rgba b, int tolerance)
{
    // The channels are promoted to int before subtracting, so 10 - 30 is -20 and not a wrapped
    // byte.
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance
        && std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

} // namespace zorva::files::testing
