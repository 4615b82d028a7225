/*
 * Tests how thumbnails are made, from the lowest layer up. Raw bitmaps are turned into PNG and
 * read back with the system decoder; then a fake provider shows which sizes and flags are
 * requested and which bitmaps are accepted; last, the commands are run with JSON arguments on
 * files in the test's folder. A test that needs control over the provider hands its own to the
 * application before the first call, while the others leave the application's provider in place.
 * Pictures are built in code, so the expected pixels and sizes can be worked out from the numbers
 * in each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include <zlib.h>

#include "core/base64.h"
#include "files/thumbnail_png.h"
#include "files/thumbnails.h"
#include "files/support/files_fixture.h"
#include "files/support/pictures.h"
#include "support/result_checks.h"

namespace zorva::files {
namespace {

    namespace fs = std::filesystem;

    using platform::Bitmap;
    using platform::ChannelOrder;
    using testing::decode_picture;
    using testing::FilesTest;
    using testing::json_string;
    using testing::near;
    using testing::Rgba;

    // A 2 x 2 bitmap whose picture is red, green on the top row and blue, white on the bottom one.
    Bitmap two_by_two(std::int32_t height_sign, std::uint16_t bits, ChannelOrder order = ChannelOrder::Bgr)
    {
        auto pixel = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
            // The channel order changes only the order of the bytes in memory; the arguments are
            // red, green, blue in both cases.
            std::string p = order == ChannelOrder::Bgr ? std::string { char(b), char(g), char(r) }
                                                        : std::string { char(r), char(g), char(b) };
            if (bits == 32)
                p.push_back(char(a));
            return p;
        };
        std::string top = pixel(255, 0, 0, 128) + pixel(0, 255, 0, 255);
        std::string bottom = pixel(0, 0, 255, 0) + pixel(255, 255, 255, 255);
        // 24-bit rows are padded to a multiple of four bytes, as GDI pads them.
        std::int32_t stride = bits == 32 ? 8 : 8;
        // A 24-bit row has 2 * 3 = 6 bytes and gets two of filler; a 32-bit row already has 8. The
        // filler is not zero, so a converter that took padding for pixels would show wrong
        // colours.
        top.resize(stride, '\x7F');
        bottom.resize(stride, '\x7F');
        Bitmap bitmap;
        bitmap.width = 2;
        bitmap.height = 2 * height_sign;
        bitmap.stride = stride;
        bitmap.bits_per_pixel = bits;
        bitmap.order = order;
        // A positive height means the rows are stored from the bottom up, so the bottom row comes
        // first in memory. A negative one stores them from the top. The picture is the same either
        // way.
        bitmap.bits = height_sign > 0 ? bottom + top : top + bottom;
        return bitmap;
    }

    // All cases hold the same picture in different storage, so one set of expected pixels serves
    // them all. A row order or channel order that was mishandled would swap colours, since the
    // four pixels differ.
    TEST(BitmapToPng, ConvertsToUprightRgba)
    {
        struct Case {
            std::string_view label;
            Bitmap bitmap;
            bool alpha_kept;
        };
        const Case cases[] = {
            { "32-bit bottom-up", two_by_two(1, 32), true },
            // The rows of a top-down bitmap are already upright and must not be turned over.
            { "32-bit top-down", two_by_two(-1, 32), true },
            { "24-bit bottom-up", two_by_two(1, 24), false },
            { "24-bit top-down", two_by_two(-1, 24), false },
            { "decoder order", two_by_two(-1, 32, ChannelOrder::Rgb), true },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            auto png = bitmap_to_png_bytes(c.bitmap);
            ASSERT_OK(png);
            auto picture = decode_picture(png.value());
            ASSERT_TRUE(picture);
            ASSERT_EQ(picture->width, 2);
            ASSERT_EQ(picture->height, 2);
            // A 24-bit bitmap carries no alpha, so its pixels must come out opaque whatever alpha
            // the expected colour names.
            auto expect_pixel = [&](int x, int y, Rgba expected) {
                Rgba got = picture->at(x, y);
                EXPECT_TRUE(got.red == expected.red && got.green == expected.green && got.blue == expected.blue
                    && got.alpha == (c.alpha_kept ? expected.alpha : 255))
                    << x << "," << y << ": " << int(got.red) << " " << int(got.green) << " " << int(got.blue) << " "
                    << int(got.alpha);
            };
            // Colours must come through unscaled by alpha: the half transparent red stays 255, and
            // the blue pixel below keeps its colour although its alpha is 0.
            expect_pixel(0, 0, { 255, 0, 0, 128 });
            expect_pixel(1, 0, { 0, 255, 0, 255 });
            expect_pixel(0, 1, { 0, 0, 255, 0 });
            expect_pixel(1, 1, { 255, 255, 255, 255 });
        }
    }

    TEST(BitmapToPng, RefusesWhatItCannotConvert)
    {
        // Each case starts from a valid 2 x 2 bitmap of 32 bits, stride 8 and 16 bytes, and spoils
        // only what its label names, so the error can be traced to that change.
        auto with = [](auto change) {
            Bitmap bitmap = two_by_two(1, 32);
            change(bitmap);
            return bitmap;
        };
        struct Case {
            std::string_view label;
            Bitmap bitmap;
            std::string_view expected;
        };
        // The limit is 33554432 bytes. 4096 * 8193 is 4096 bytes above it. The RGBA case has only
        // 2048 raw bytes but needs 4097 * 2048 * 4 = 33562624 once converted; its stride is too
        // short as well, so the expected text also fixes which check comes first. In the last case
        // 14 bytes do match 7 * 2, yet two pixels need 8 bytes a row.
        const Case cases[] = {
            { "16 bits per pixel", with([](Bitmap& b) { b.bits_per_pixel = 16; }), "unsupported bitmap bpp 16" },
            { "no stride", with([](Bitmap& b) { b.stride = -4; }),
                "bitmap size out of range (width_bytes=0 height_px=2 bmWx=2 bmHy=2)" },
            { "no rows", with([](Bitmap& b) { b.height = 0; }),
                "bitmap size out of range (width_bytes=8 height_px=0 bmWx=2 bmHy=0)" },
            { "raw bits above 32 MiB", with([](Bitmap& b) { b.stride = 4096, b.height = -8193; }),
                "bitmap size out of range (width_bytes=4096 height_px=8193 bmWx=2 bmHy=-8193)" },
            { "RGBA above 32 MiB", with([](Bitmap& b) { b.width = 4097, b.stride = 1, b.height = 2048, b.bits.resize(2048); }),
                "RGBA buffer would be too large" },
            { "fewer bits than rows", with([](Bitmap& b) { b.bits.resize(15); }), "GetBitmapBits failed" },
            { "rows shorter than their pixels", with([](Bitmap& b) { b.stride = 7, b.bits.resize(14); }),
                "bitmap size out of range (width_bytes=7 height_px=2 bmWx=2 bmHy=2)" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            auto png = bitmap_to_png_bytes(c.bitmap);
            ASSERT_FALSE(png.ok());
            // The texts are compared whole, including the numbers: a negative stride is reported
            // as width_bytes=0, and a negative height as its positive row count next to the raw
            // bmHy.
            EXPECT_EQ(png.error().text, c.expected);
        }
    }

    // Alpha that is zero in all nine pixels must not be taken for a missing alpha channel and
    // turned opaque.
    TEST(BitmapToPng, KeepsAnAllTransparentBitmapTransparent)
    {
        Bitmap bitmap { 3, 3, 12, 32, ChannelOrder::Bgr, std::string(36, '\0') };
        auto png = bitmap_to_png_bytes(bitmap);
        ASSERT_OK(png);
        auto picture = decode_picture(png.value());
        ASSERT_TRUE(picture);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(picture->at(i % 3, i / 3).alpha, 0);
    }

    // Answers bitmaps of a fixed size per request and records the requests.
    class FakeProvider final : public platform::ThumbnailProvider {
    public:
        std::function<core::Result<Bitmap>(std::uint32_t size)> answer;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> requests;
        std::vector<std::string> paths;
        core::Result<Bitmap> image(const std::string& path, std::uint32_t size, std::uint32_t flags) override
        {
            // The request is recorded before the answer is made, so attempts that fail are counted
            // too.
            paths.push_back(path);
            requests.emplace_back(size, flags);
            return answer(size);
        }
    };

    Bitmap solid(std::int32_t width, std::int32_t height)
    {
        // The negative height makes the rows top-down. With four bytes a pixel there is no
        // padding, and the bits are exactly width * height * 4 bytes.
        return Bitmap { width, -height, width * 4, 32, ChannelOrder::Bgr,
            std::string(static_cast<std::size_t>(width * height * 4), '\x40') };
    }

    // Calls shell_thumbnails directly with a fake provider, so the attempts can be seen without
    // going through a command.
    class ShellThumbnails : public FilesTest { };

    TEST_F(ShellThumbnails, SkipsIconSizedBitmapsAndFailedAttempts)
    {
        // The file has to exist, because a missing path gets no thumbnail at all; its content does
        // not matter, as the fake never opens it.
        write("picture.png", "not really decoded by the fake");
        std::vector<std::string> paths { path("picture.png").string() };
        struct Case {
            std::string_view label;
            std::function<core::Result<Bitmap>(std::uint32_t)> answer;
            std::size_t attempts;
            std::optional<std::pair<int, int>> size;
        };
        // For a wished size of 100 the first attempt asks for 256, hence 256 x 128. A bitmap
        // counts as an icon only when both sides are at most 48, so 48 x 48 uses up all four
        // attempts while 49 x 48 is taken at once. Two failures lead to the third attempt, which
        // asks for 100. A bitmap that is accepted but cannot be converted ends the search: no
        // further attempt is made.
        const Case cases[] = {
            { "first attempt accepted", [](std::uint32_t s) { return solid(s, s / 2); }, 1, std::pair { 256, 128 } },
            { "48 x 48 is an icon", [](std::uint32_t) { return solid(48, 48); }, 4, std::nullopt },
            { "49 x 48 is a picture", [](std::uint32_t) { return solid(49, 48); }, 1, std::pair { 49, 48 } },
            { "48 x 49 is a picture", [](std::uint32_t) { return solid(48, 49); }, 1, std::pair { 48, 49 } },
            { "failures then a picture",
                [n = 0](std::uint32_t s) mutable -> core::Result<Bitmap> {
                    if (++n < 3)
                        return core::fail_text("no");
                    return solid(s, s);
                },
                3, std::pair { 100, 100 } },
            { "unconvertible bitmap", [](std::uint32_t) { auto b = solid(60, 60); b.bits_per_pixel = 16; return b; }, 1,
                std::nullopt },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            // A new provider for each case starts the request count at zero.
            FakeProvider provider;
            provider.answer = c.answer;
            auto thumbnails = shell_thumbnails(paths, 100, provider);
            ASSERT_EQ(thumbnails.size(), 1u);
            EXPECT_EQ(provider.requests.size(), c.attempts);
            ASSERT_EQ(thumbnails[0].has_value(), c.size.has_value());
            if (!c.size)
                continue;
            auto png = core::decode_base64(*thumbnails[0]);
            ASSERT_OK(png);
            auto picture = decode_picture(png.value());
            ASSERT_TRUE(picture);
            EXPECT_EQ(std::pair(picture->width, picture->height), *c.size);
        }
    }

    TEST_F(ShellThumbnails, AsksInTheFixedOrderOfAttempts)
    {
        write("p.png", "x");
        FakeProvider provider;
        // Failing every time makes the whole sequence of attempts visible.
        provider.answer = [](std::uint32_t) { return core::fail_text("nothing"); };
        EXPECT_EQ(shell_thumbnails({ path("p.png").string() }, 40, provider),
            (std::vector<std::optional<std::string>> { std::nullopt }));
        using Request = std::pair<std::uint32_t, std::uint32_t>;
        // The first attempt asks for at least 256, here 256 instead of 40, and the later ones for
        // the wished size with different flags. A wish above 256 is used as it is, so 300 stays
        // 300 below.
        EXPECT_EQ(provider.requests, (std::vector<Request> { { 256, 1 }, { 40, 1 }, { 40, 0 }, { 40, 8 } }));
        EXPECT_EQ(thumbnail_attempts(300)[0].size, 300u);
        EXPECT_EQ(thumbnail_attempts(300)[0].label, "RESIZETOFIT|BIGGERSIZEOK (large, force extract)");
    }

    TEST_F(ShellThumbnails, ReachesTheFileThroughItsCanonicalPath)
    {
        write("real/p.png", "x");
        // The same file can now be reached by two paths, of which only the one through "real" is
        // canonical.
        fs::create_directory_symlink(path("real"), path("alias"));
        FakeProvider provider;
        provider.answer = [](std::uint32_t s) { return solid(s, s); };
        auto thumbnails = shell_thumbnails(
            { path("alias/p.png").string(), path("real").string(), path("missing.png").string() }, 64, provider);
        // Answers keep the places of their paths: a folder or a missing file leaves an empty slot
        // and does not shorten the list.
        ASSERT_EQ(thumbnails.size(), 3u);
        EXPECT_TRUE(thumbnails[0]);
        EXPECT_FALSE(thumbnails[1]); // a folder
        EXPECT_FALSE(thumbnails[2]);
        // One recorded path for three inputs shows that the folder and the missing file are
        // dropped before the provider is asked.
        EXPECT_EQ(provider.paths, std::vector<std::string> { fs::canonical(path("real/p.png")).string() });
    }

    TEST(ThumbnailSize, SettlesTheWishedSize)
    {
        struct Case {
            std::optional<std::uint32_t> wished;
            std::uint32_t expected;
        };
        // No wish gives 128, and a given one is held between 32 and 512. The largest 32-bit value
        // must end at 512; read as a signed number it would be -1 and end at 32.
        const Case cases[] = { { std::nullopt, 128 }, { 0, 32 }, { 32, 32 }, { 33, 33 }, { 512, 512 }, { 600, 512 },
            { 4294967295u, 512 } };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.wished ? *c.wished : -1);
            EXPECT_EQ(settle_thumbnail_size(c.wished), c.expected);
        }
    }

    class ThumbnailCommands : public FilesTest {
    protected:
        std::optional<testing::Picture> answered_picture(const std::string& answer)
        {
            if (!answer.starts_with("ok \""))
                return std::nullopt;
            // Cuts the four characters of `ok "` and the closing quote: for `ok "QUJD"`, nine
            // characters long, it takes four from position 4. Base64 needs no unescaping here.
            auto png = core::decode_base64(answer.substr(4, answer.size() - 5));
            if (!png.ok())
                return std::nullopt;
            return decode_picture(png.value());
        }
    };

    const Rgba kRed { 255, 0, 0, 255 };
    const Rgba kBlue { 0, 0, 255, 255 };
    // The low alpha shows whether transparency survives scaling; an opaque result would be 191
    // away, far beyond the tolerance of near.
    const Rgba kSeeThroughGreen { 0, 255, 0, 64 };

    TEST_F(ThumbnailCommands, ThumbnailsAPngAndAJpegMadeHere)
    {
        testing::write_picture(path("wide.png"), "png", 600, 300, kSeeThroughGreen, kRed);
        testing::write_picture(path("photo.jpg"), "jpeg", 64, 32, kRed, kBlue);
        struct Case {
            std::string_view file;
            std::string_view max_dim;
            int width, height;
            Rgba left, right;
        };
        // The 600 x 300 picture keeps its 2:1 shape at each size. Without maxDim, or with null,
        // the wish is 128 and the first attempt raises it to 256; 9999 is held at 512. The 64 x 32
        // photo is enlarged to 256 x 128.
        const Case cases[] = {
            // The first attempt asks for at least 256 pixels.
            { "wide.png", "", 256, 128, kSeeThroughGreen, kRed },
            { "wide.png", R"(,"maxDim":512)", 512, 256, kSeeThroughGreen, kRed },
            { "wide.png", R"(,"maxDim":9999)", 512, 256, kSeeThroughGreen, kRed },
            { "photo.jpg", R"(,"maxDim":null)", 256, 128, kRed, kBlue },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{}{}", c.file, c.max_dim));
            auto picture = answered_picture(call("fs_image_thumbnail",
                fmt::format(R"({{"path":{}{}}})", json_string(path(c.file).string()), c.max_dim)));
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->width, c.width);
            EXPECT_EQ(picture->height, c.height);
            // Samples the middle of each half, x = 32 and 224 at width 256, well away from the
            // border at 128 where scaling and JPEG blend the colours.
            EXPECT_TRUE(near(picture->at(c.width / 8, c.height / 2), c.left));
            EXPECT_TRUE(near(picture->at(c.width * 7 / 8, c.height / 2), c.right));
        }
    }

    TEST_F(ThumbnailCommands, TurnsAPhotoUprightByItsExifOrientation)
    {
        // Stored 64 x 32, left red and right blue; orientation 6 shows it turned a quarter clockwise,
        // so the red half comes on top.
        testing::write_picture(path("sideways.jpg"), "jpeg", 64, 32, kRed, kBlue, 6);
        auto picture = answered_picture(
            call("fs_image_thumbnail", fmt::format(R"({{"path":{}}})", json_string(path("sideways.jpg").string()))));
        ASSERT_TRUE(picture);
        // Turned upright the photo is 32 x 64, and its longer side is scaled to 256. Had the tag
        // been ignored, the answer would be 256 x 128.
        EXPECT_EQ(picture->width, 128);
        EXPECT_EQ(picture->height, 256);
        EXPECT_TRUE(near(picture->at(64, 20), kRed));
        EXPECT_TRUE(near(picture->at(64, 236), kBlue));
    }

    TEST_F(ThumbnailCommands, AnswersNullOrFailsForWhatIsNoPicture)
    {
        testing::write_picture(path("p.png"), "png", 80, 80, kRed, kBlue);
        write("text.txt", "not a picture");
        fs::create_directories(path("folder"));
        // In a batch a path without a picture answers null in its place and leaves the others
        // alone. The single command, which has no place to leave empty, answers an error for the
        // same files.
        std::string batch = call("fs_image_thumbnails_batch",
            fmt::format(R"({{"paths":[{},{},{},{}],"maxDim":64}})", json_string(path("p.png").string()),
                json_string(path("folder").string()), json_string(path("missing.png").string()),
                json_string(path("text.txt").string())));
        ASSERT_TRUE(batch.starts_with("ok [\"")) << batch;
        EXPECT_TRUE(batch.ends_with("\",null,null,null]")) << batch;

        for (std::string_view file : { "folder", "missing.png", "text.txt" }) {
            SCOPED_TRACE(file);
            EXPECT_EQ(call("fs_image_thumbnail", fmt::format(R"({{"path":{}}})", json_string(path(file).string()))),
                "error \"Failed to load thumbnail\"");
        }
        // An empty list is a valid request and answers an empty array.
        EXPECT_EQ(call("fs_image_thumbnails_batch", R"({"paths":[]})"), "ok []");
    }

    // A PNG of 1-bit grey rows, all black: a few kilobytes on disk however large it claims to be.
    // Without `complete` it holds only its first rows and stops short, so only its header counts.
    std::string black_png(std::uint32_t width, std::uint32_t height, bool complete)
    {
        // PNG stores its numbers with the highest byte first.
        auto be32 = [](std::uint32_t v) {
            return std::string { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
        };
        auto chunk = [&](std::string_view type, const std::string& data) {
            // The checksum covers the type and the data but not the length, and the length counts
            // the data alone: an empty IEND has length 0 and a checksum over its four letters.
            std::string body = std::string(type) + data;
            auto crc = static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
            return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
        };
        std::string png = "\x89PNG\r\n\x1a\n";
        // The five last bytes are bit depth 1, colour type 0 for grey, and zeros for compression,
        // filter and interlace method.
        png += chunk("IHDR", be32(width) + be32(height) + std::string { 1, 0, 0, 0, 0 });
        std::uint32_t rows = complete ? height : std::min<std::uint32_t>(height, 16);
        z_stream stream {};
        EXPECT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
        // One filter byte, then eight pixels to a byte, rounded up: 10001 pixels take 1 + 1251
        // bytes. All rows are equal, so this one buffer is fed again for each.
        std::string row(1 + (width + 7) / 8, '\0');
        std::string packed;
        std::string out(1 << 16, '\0');
        // Runs one turn more than there are rows. That last turn gives no input and only finishes
        // the stream.
        for (std::uint32_t y = 0; y <= rows; ++y) {
            bool last = y == rows;
            stream.next_in = reinterpret_cast<Bytef*>(row.data());
            stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
            // A full output buffer may mean that more is waiting, so deflate is called again until
            // it leaves room. Only then is the row fully consumed and the buffer free to be fed
            // again.
            do {
                stream.next_out = reinterpret_cast<Bytef*>(out.data());
                stream.avail_out = static_cast<uInt>(out.size());
                deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
                packed.append(out.data(), out.size() - stream.avail_out);
            } while (stream.avail_out == 0);
        }
        deflateEnd(&stream);
        png += chunk("IDAT", packed);
        return complete ? png + chunk("IEND", "") : png;
    }

    // A picture of more pixels than any camera makes is refused from its header: decoding it would
    // cost its full size in memory (a 40000 x 40000 one, 4.8 GB) before it could be scaled.
    TEST_F(ThumbnailCommands, RefusesPicturesOfMoreThanAHundredMegapixels)
    {
        struct Case {
            std::string_view file;
            std::string bytes;
        };
        // The limit is on the product of the sides: 10001 * 10000 is 100010000, just over a
        // hundred million, and the very wide strip has 101000000 although it is only 101 rows
        // high. The first file claims 40000 rows but holds 16, so being called too large, and not
        // damaged, shows that the header decided.
        const Case cases[] = {
            { "claims-huge.png", black_png(40000, 40000, false) },
            { "just-over.png", black_png(10001, 10000, true) },
            { "very-wide.png", black_png(1'000'000, 101, true) },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file);
            write(std::string(c.file), c.bytes);
            // Asks the provider itself for the reason, since the command hides it behind its
            // general message.
            auto direct = platform::system_thumbnail_provider().image(path(c.file).string(), 256, 0);
            ASSERT_FALSE(direct.ok());
            EXPECT_EQ(direct.error().text, "picture is too large");
            EXPECT_EQ(call("fs_image_thumbnail", fmt::format(R"({{"path":{}}})", json_string(path(c.file).string()))),
                "error \"Failed to load thumbnail\"");
        }
        // A picture within the limit, however oddly shaped, is still pictured.
        write("wide-strip.png", black_png(20000, 10, true));
        auto picture = answered_picture(call(
            "fs_image_thumbnail", fmt::format(R"({{"path":{}}})", json_string(path("wide-strip.png").string()))));
        ASSERT_TRUE(picture);
        // 20000 x 10 is only 200000 pixels. Scaled to a width of 256 the height would be 0.128, so
        // it has to be held at one row.
        EXPECT_EQ(picture->width, 256);
        EXPECT_EQ(picture->height, 1);
    }

    TEST_F(ThumbnailCommands, RefusesMoreThan64PathsBeforeAnyWork)
    {
        // Shared with the application, so the test can still read the recorded requests after the
        // command has run.
        auto provider = std::make_shared<FakeProvider>();
        provider->answer = [](std::uint32_t s) { return solid(s, s); };
        m_app->provide<platform::ThumbnailProvider>(provider);
        write("p.png", "x");
        core::JsonValue paths = core::JsonValue::array();
        for (int i = 0; i < 65; ++i)
            paths.push_back(path("p.png").string());
        core::JsonValue arguments = core::JsonValue::object();
        arguments["paths"] = paths;
        EXPECT_EQ(call_with("fs_image_thumbnails_batch", arguments), "error \"Too many paths (max 64)\"");
        // No request at all, not even for the first 64 paths: the count is checked before the work
        // begins.
        EXPECT_TRUE(provider->requests.empty());

        paths.erase(paths.size() - 1);
        arguments["paths"] = paths;
        std::string answer = call_with("fs_image_thumbnails_batch", arguments);
        EXPECT_TRUE(answer.starts_with("ok [\"")) << answer.substr(0, 80);
        // Exactly 64 paths are allowed. The same path is asked for each time it is listed, and
        // each bitmap is accepted at the first attempt, which makes 64 requests.
        EXPECT_EQ(provider->requests.size(), 64u);
    }

    TEST_F(ThumbnailCommands, RefusesBadArgumentsBeforeTheBody)
    {
        struct Case {
            std::string_view command;
            std::string_view arguments;
            std::string_view expected;
        };
        // The texts name the argument, the command and the offending value, which shows that the
        // refusal comes from reading the arguments and not from loading a picture. The quotes
        // around /x are escaped because the error is itself a JSON string.
        const Case cases[] = {
            { "fs_image_thumbnail", R"({"path":"/x","maxDim":-1})",
                "error \"invalid args `maxDim` for command `fs_image_thumbnail`: invalid value: integer `-1`, expected u32\"" },
            { "fs_image_thumbnail", R"({"path":"/x","maxDim":1.5})",
                "error \"invalid args `maxDim` for command `fs_image_thumbnail`: invalid type: floating point `1.5`, expected u32\"" },
            { "fs_image_thumbnails_batch", R"({"paths":"/x"})",
                "error \"invalid args `paths` for command `fs_image_thumbnails_batch`: invalid type: string \\\"/x\\\", expected a sequence\"" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.arguments);
            EXPECT_EQ(call(c.command, c.arguments), c.expected);
        }
    }

    // Holds every request until released, so a batch can be kept running.
    class GateProvider final : public platform::ThumbnailProvider {
    public:
        core::Result<Bitmap> image(const std::string&, std::uint32_t size, std::uint32_t) override
        {
            std::unique_lock lock(m_mutex);
            // Announces the arrival and then sleeps; waiting releases the mutex, so the test can
            // look at the count and open the gate. Both kinds of waiter share one condition
            // variable, hence notify_all.
            ++m_waiting;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_open; });
            return solid(size, size);
        }
        bool wait_until_waiting(std::chrono::seconds limit)
        {
            std::unique_lock lock(m_mutex);
            // Also returns true at once when a request arrived before this call, because the count
            // never goes down; false means the limit passed with none.
            return m_changed.wait_for(lock, limit, [&] { return m_waiting > 0; });
        }
        void open()
        {
            std::lock_guard lock(m_mutex);
            // The gate stays open, so requests that come later pass without stopping.
            m_open = true;
            m_changed.notify_all();
        }

    private:
        // Guards m_waiting and m_open; both are read and changed only while it is held.
        std::mutex m_mutex;
        std::condition_variable m_changed;
        int m_waiting = 0;
        bool m_open = false;
    };

    TEST_F(ThumbnailCommands, OtherCommandsAnswerWhileABatchRuns)
    {
        auto gate = std::make_shared<GateProvider>();
        m_app->provide<platform::ThumbnailProvider>(gate);
        write("p.png", "x");
        write("note.txt", "still answering");

        core::CommandRequest request;
        request.name = "fs_image_thumbnails_batch";
        auto parsed = core::parse_json(fmt::format(R"({{"paths":[{}]}})", json_string(path("p.png").string())));
        ASSERT_OK(parsed);
        request.arguments = parsed.take_value();
        std::promise<core::Answer> batch_answer;
        auto batch_done = batch_answer.get_future();
        // Uses invoke with a callback because call returns the finished answer and would block on
        // the closed gate. The callback refers to the local promise and may run after invoke has
        // returned.
        ASSERT_TRUE(m_registry.invoke(*m_app, std::move(request),
            [&batch_answer](core::Answer answer) { batch_answer.set_value(std::move(answer)); }));
        // Makes sure the batch is really held inside the provider. Otherwise the commands below
        // might run before it had started and prove nothing.
        ASSERT_TRUE(gate->wait_until_waiting(std::chrono::seconds(10)));

        EXPECT_EQ(call("fs_read_file", fmt::format(R"({{"path":{}}})", json_string(path("note.txt").string()))),
            "ok \"still answering\"");
        // A second batch gets through as well; with no paths it asks for no picture and so does
        // not stop at the gate.
        EXPECT_EQ(call("fs_image_thumbnails_batch", R"({"paths":[]})"), "ok []");
        // A wait of zero only looks: timeout means the first batch was still unfinished when the
        // other answers came.
        EXPECT_EQ(batch_done.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

        gate->open();
        ASSERT_EQ(batch_done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        auto answer = batch_done.get();
        EXPECT_TRUE(answer.ok);
        // The PNG signature starts with "iVBOR" in base64. The body has no "ok " in front here, as
        // success is a separate field of the answer.
        EXPECT_TRUE(answer.body.starts_with("[\"iVBOR")) << answer.body.substr(0, 40);
    }

} // namespace
} // namespace zorva::files
