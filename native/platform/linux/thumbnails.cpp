#include "platform/thumbnails.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "core/descriptor.h"
#include "core/io_error.h"

namespace zorva::platform {

namespace {

    struct ObjectUnref {
        void operator()(gpointer object) const { g_object_unref(object); }
    };
    using PixbufPointer = std::unique_ptr<GdkPixbuf, ObjectUnref>;

    struct ErrorFree {
        void operator()(GError* error) const { g_error_free(error); }
    };

    bool within_pixel_limit(int width, int height)
    {
        return width > 0 && height > 0
            && static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= kMaxPicturePixels;
    }

    struct LoaderUnref {
        void operator()(GdkPixbufLoader* loader) const
        {
            // Closing a loader that was stopped early reports the truncation, which is expected.
            gdk_pixbuf_loader_close(loader, nullptr);
            g_object_unref(loader);
        }
    };

    struct Decoding {
        int box = 0;
        bool refused = false;
    };

    // Fits the picture into the box with its aspect kept, as the loader is about to allocate it;
    // decoders that can (JPEG) then decode at that size. A picture past the limit is told a size
    // of nothing, which makes the decoders stop, and no more data is fed.
    void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data)
    {
        auto* decoding = static_cast<Decoding*>(data);
        if (!within_pixel_limit(width, height)) {
            decoding->refused = true;
            gdk_pixbuf_loader_set_size(loader, 0, 0);
            return;
        }
        double box = decoding->box;
        double scale = std::min(box / width, box / height);
        gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * scale + 0.5)),
            std::max(1, static_cast<int>(height * scale + 0.5)));
    }

    // `format`, when known, is the one the header was recognised as (by content and name), so that
    // the loader never has to guess from content alone.
    core::Result<PixbufPointer> decode_scaled(const std::string& path, int box, GdkPixbufFormat* format)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return core::os_error(errno);
        core::FileDescriptor file(fd);
        GdkPixbufLoader* typed = nullptr;
        if (format) {
            gchar* name = gdk_pixbuf_format_get_name(format);
            typed = gdk_pixbuf_loader_new_with_type(name, nullptr);
            g_free(name);
        }
        std::unique_ptr<GdkPixbufLoader, LoaderUnref> loader(typed ? typed : gdk_pixbuf_loader_new());
        Decoding decoding { box, false };
        g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &decoding);
        constexpr std::size_t chunk = 1 << 16;
        for (std::uint64_t offset = 0;;) {
            std::string buffer = TRY(core::read_at(file.get(), offset, chunk));
            if (buffer.empty())
                break;
            offset += buffer.size();
            GError* raw_error = nullptr;
            bool fed = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(buffer.data()),
                static_cast<gsize>(buffer.size()), &raw_error);
            std::unique_ptr<GError, ErrorFree> error(raw_error);
            if (decoding.refused)
                return core::fail_text("picture is too large");
            if (!fed)
                return core::fail_text(error && error->message ? error->message : "picture could not be decoded");
        }
        GError* raw_error = nullptr;
        bool closed = gdk_pixbuf_loader_close(loader.get(), &raw_error);
        std::unique_ptr<GError, ErrorFree> error(raw_error);
        if (decoding.refused)
            return core::fail_text("picture is too large");
        if (!closed)
            return core::fail_text(error && error->message ? error->message : "picture could not be decoded");
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
        if (!pixbuf)
            return core::fail_text("picture could not be decoded");
        return PixbufPointer(GDK_PIXBUF(g_object_ref(pixbuf)));
    }

    class PixbufThumbnails final : public ThumbnailProvider {
    public:
        core::Result<Bitmap> image(const std::string& path, std::uint32_t size, std::uint32_t) override
        {
            if (path.find('\0') != std::string::npos)
                return core::fail_text("path holds a NUL character");
            int box = static_cast<int>(std::min<std::uint32_t>(size, 1U << 16));
            // The header first: a picture whose dimensions no real photo has is refused before a
            // single row is decoded.
            int full_width = 0;
            int full_height = 0;
            GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &full_width, &full_height);
            if (format && full_width > 0 && full_height > 0 && !within_pixel_limit(full_width, full_height))
                return core::fail_text("picture is too large");
            PixbufPointer scaled = TRY(decode_scaled(path, box, format));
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
