/*
 * Turns a platform bitmap into PNG bytes held in memory. bitmap_to_png_bytes runs two steps:
 * bitmap_to_rgba checks the sizes and rewrites the pixels as packed RGBA rows from the top down,
 * and encode_png_rgba passes those rows to libpng through encode_rows. A PngWriter links the
 * encoder to its callbacks, gathering the output and the error text and holding the place to jump
 * back to on failure.
 */
#include "files/thumbnail_png.h"

#include <csetjmp>
#include <cstdlib>
#include <vector>

#include <png.h>

namespace zorva::files {

namespace {

    // Belongs to the caller of encode_rows, so its strings outlive a longjmp and are destroyed
    // normally. The jump buffer is usable only while encode_rows is running.
    struct PngWriter {
        std::string out;
        std::string error;
        std::jmp_buf jump;
    };

    // libpng requires that an error handler does not return. The message is copied first, because
    // the jump abandons the libpng frames below.
    void on_png_error(png_structp png, png_const_charp message)
    {
        auto* writer = static_cast<PngWriter*>(png_get_error_ptr(png));
        writer->error = message ? message : "PNG encoder failed";
        std::longjmp(writer->jump, 1);
    }

    // Does nothing, but its presence keeps libpng from printing warnings to stderr.
    void on_png_warning(png_structp, png_const_charp) { }

    // libpng delivers the file in pieces, which are joined here in the order they arrive.
    void on_png_write(png_structp png, png_bytep data, png_size_t length)
    {
        auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
        writer->out.append(reinterpret_cast<const char*>(data), length);
    }

    // Memory needs no flushing. Given null instead, libpng would by default use its stdio flush,
    // which takes the io pointer for a FILE.
    void on_png_flush(png_structp) { }

    // libpng reports failures by longjmp, so nothing with a destructor may live in this frame
    // between setjmp and the end of the encoding.
    bool encode_rows(PngWriter& writer, png_bytep* rows, std::uint32_t width, std::uint32_t height)
    {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, on_png_error, on_png_warning);
        if (!png) {
            writer.error = "PNG encoder could not be created";
            return false;
        }
        png_infop info = png_create_info_struct(png);
        if (!info) {
            png_destroy_write_struct(&png, nullptr);
            writer.error = "PNG encoder could not be created";
            return false;
        }
        // Set only once both structures exist, so that the failure path can free them together.
        // Neither pointer is changed between here and a possible jump, which keeps their values
        // defined after it.
        if (setjmp(writer.jump)) {
            png_destroy_write_struct(&png, &info);
            return false;
        }
        png_set_write_fn(png, &writer, on_png_write, on_png_flush);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
            PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rows);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return true;
    }

} // namespace

core::Result<std::string> bitmap_to_rgba(const platform::Bitmap& bitmap)
{
    // Widened before abs, because the smallest 32-bit integer has no positive counterpart in 32
    // bits.
    std::uint64_t width = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(bitmap.width)));
    std::uint64_t height = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(bitmap.height)));
    // A zero or negative stride becomes 0, which makes the total 0 and is refused below.
    std::uint64_t stride = bitmap.stride < 1 ? 0 : static_cast<std::uint64_t>(bitmap.stride);
    std::uint64_t total = stride * height;
    auto out_of_range = [&] {
        return core::fail("bitmap size out of range (width_bytes={} height_px={} bmWx={} bmHy={})", stride, height,
            bitmap.width, bitmap.height);
    };
    if (total == 0 || total > kBitmapByteLimit)
        return out_of_range();
    // The total comes from the stated dimensions, so it is compared with the bytes really present
    // before any row is read.
    if (bitmap.bits.size() < total)
        return core::fail_text("GetBitmapBits failed");
    // The output needs its own limit: a 24-bit picture grows from 3 to 4 bytes per pixel.
    if (width * height * 4 > kBitmapByteLimit)
        return core::fail_text("RGBA buffer would be too large");
    std::uint64_t pixel_bytes = 0;
    if (bitmap.bits_per_pixel == 32)
        pixel_bytes = 4;
    else if (bitmap.bits_per_pixel == 24)
        pixel_bytes = 3;
    else
        return core::fail("unsupported bitmap bpp {}", bitmap.bits_per_pixel);
    // A row shorter than its pixels would be read past its end.
    if (stride < width * pixel_bytes)
        return out_of_range();

    bool bgr = bitmap.order == platform::ChannelOrder::Bgr;
    // A positive height stores the picture's last row first.
    bool bottom_up = bitmap.height > 0;
    std::string rgba(width * height * 4, '\0');
    const auto* source = reinterpret_cast<const unsigned char*>(bitmap.bits.data());
    auto* target = reinterpret_cast<unsigned char*>(rgba.data());
    for (std::uint64_t y = 0; y < height; ++y) {
        // Rows are stepped by stride, which skips any padding at their ends. With 3 rows of 12
        // bytes stored bottom-up, y = 0 reads from byte 24 and y = 2 from byte 0.
        const unsigned char* row = source + (bottom_up ? height - 1 - y : y) * stride;
        unsigned char* out = target + y * width * 4;
        for (std::uint64_t x = 0; x < width; ++x, row += pixel_bytes, out += 4) {
            // For Bgr the outer two bytes change places: 10, 20, 30 becomes 30, 20, 10.
            out[0] = bgr ? row[2] : row[0];
            out[1] = row[1];
            out[2] = bgr ? row[0] : row[2];
            // 24-bit pixels carry no alpha and are made opaque; 32-bit ones keep the fourth byte
            // as stored.
            out[3] = pixel_bytes == 4 ? row[3] : 255;
        }
    }
    return rgba;
}

core::Result<std::string> encode_png_rgba(const std::string& rgba, std::uint32_t width, std::uint32_t height)
{
    // The product is formed in 64 bits so that it cannot wrap at 32. A longer buffer is accepted
    // and its tail ignored.
    if (rgba.size() < static_cast<std::uint64_t>(width) * height * 4)
        return core::fail_text("RGBA buffer too small");
    std::vector<png_bytep> rows(height);
    // The row pointers lead into rgba itself, which must stay in place until encoding ends. The
    // cast is there because libpng's row type is not const, even for writing.
    for (std::uint32_t y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(const_cast<char*>(rgba.data())) + static_cast<std::size_t>(y) * width * 4;
    PngWriter writer;
    if (!encode_rows(writer, rows.data(), width, height))
        return core::fail_text(writer.error);
    return std::move(writer.out);
}

core::Result<std::string> bitmap_to_png_bytes(const platform::Bitmap& bitmap)
{
    auto rgba = TRY(bitmap_to_rgba(bitmap));
    // The signs are dropped just as in bitmap_to_rgba, so both steps agree on the size. The row
    // direction a sign expressed has been dealt with by then.
    return encode_png_rgba(rgba, static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(bitmap.width))),
        static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(bitmap.height))));
}

} // namespace zorva::files
