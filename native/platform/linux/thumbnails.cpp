#include "platform/thumbnails.h"

#include <cstring>
#include <memory>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace zorva::platform {

namespace {

    struct ObjectUnref {
        void operator()(gpointer object) const { g_object_unref(object); }
    };
    using PixbufPointer = std::unique_ptr<GdkPixbuf, ObjectUnref>;

    struct ErrorFree {
        void operator()(GError* error) const { g_error_free(error); }
    };

    class PixbufThumbnails final : public ThumbnailProvider {
    public:
        core::Result<Bitmap> image(const std::string& path, std::uint32_t size, std::uint32_t) override
        {
            if (path.find('\0') != std::string::npos)
                return core::fail_text("path holds a NUL character");
            int box = static_cast<int>(std::min<std::uint32_t>(size, 1U << 16));
            GError* raw_error = nullptr;
            // The loader scales while decoding (JPEG at a reduced DCT size), so a large photo never
            // exists in memory at full size.
            // FIXME: formats the loader cannot scale (PNG among them) are decoded whole first, so a
            // picture of enormous dimensions costs its full size in memory for a moment.
            PixbufPointer scaled(gdk_pixbuf_new_from_file_at_scale(path.c_str(), box, box, TRUE, &raw_error));
            std::unique_ptr<GError, ErrorFree> error(raw_error);
            if (!scaled)
                return core::fail_text(error && error->message ? error->message : "picture could not be decoded");
            // A camera's portrait photo is stored sideways with an EXIF note on how to turn it.
            PixbufPointer upright(gdk_pixbuf_apply_embedded_orientation(scaled.get()));
            const GdkPixbuf* pixbuf = upright ? upright.get() : scaled.get();

            if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
                return core::fail_text("unsupported pixel layout");
            int channels = gdk_pixbuf_get_n_channels(pixbuf);
            if (channels != 3 && channels != 4)
                return core::fail_text("unsupported pixel layout");
            int width = gdk_pixbuf_get_width(pixbuf);
            int height = gdk_pixbuf_get_height(pixbuf);
            int stride = gdk_pixbuf_get_rowstride(pixbuf);
            gsize length = gdk_pixbuf_get_byte_length(pixbuf);
            const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);

            Bitmap bitmap;
            bitmap.width = width;
            bitmap.height = -height; // the decoder's rows run top-down
            bitmap.stride = stride;
            bitmap.bits_per_pixel = static_cast<std::uint16_t>(channels * 8);
            bitmap.order = ChannelOrder::Rgb;
            // The decoder's last row may stop short of the stride; the bitmap holds whole rows.
            bitmap.bits.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), '\0');
            std::memcpy(bitmap.bits.data(), pixels, std::min<std::size_t>(length, bitmap.bits.size()));
            return bitmap;
        }
    };

} // namespace

ThumbnailProvider& system_thumbnail_provider()
{
    static PixbufThumbnails provider;
    return provider;
}

} // namespace zorva::platform
