#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "config/asset_scheme.h"
#include "config/byte_ranges.h"
#include "support/range_headers.h"
#include "support/temp_folder.h"

namespace zorva::config {

namespace {

// Percent-encodes every byte except the unreserved ones, as the page's encodeURIComponent does.
std::string encode_component(std::string_view text)
{
    std::string out;
    // The loop variable is unsigned so that bytes above 127 format as two hex digits and not as a
    // negative number.
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')')
            out.push_back(static_cast<char>(c));
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::string asset_url(const std::filesystem::path& path)
{
    // The slashes of the path are encoded too: "/tmp/a b" becomes "%2Ftmp%2Fa%20b", a single URL
    // segment after the origin.
    return "asset://localhost/" + encode_component(path.string());
}

class AssetScheme : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::string& content)
    {
        auto path = m_folder / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to a request.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // The answer with a file body read into `body`, as the web engine would read it.
    SchemeResponse get(const std::string& url, std::string_view range = {})
    {
        SchemeResponse response = get_unread(url, range);
        // The whole body is read before the assignment replaces it; the file pointer must not be
        // used after that. Status and headers stay as the handler set them, so Content-Length can
        // still be compared with what was read.
        if (const FileBody* file = response.file_body())
            response.body = read_whole(*file);
        return response;
    }
    SchemeResponse get_unread(const std::string& url, std::string_view range = {})
    {
        SchemeRequest request { "GET", url, {} };
        // An empty range means that no Range header is sent at all, which is not the same request
        // as one with an empty value.
        if (!range.empty())
            request.headers.emplace_back("Range", std::string(range));
        return asset_protocol_handler(request, "app://localhost");
    }
    // Reads in small steps, so that parts are crossed in the middle.
    static std::string read_whole(const FileBody& body)
    {
        std::string out;
        char buffer[4093];
        while (true) {
            // The bytes collected so far double as the next file offset. Zero marks the end; a
            // negative result fails the expectation and also ends the loop, so a read error cannot
            // make it spin. ASSERT_GE would not compile here, as it needs a function returning
            // void.
            std::int64_t got = body.read(out.size(), buffer, sizeof buffer);
            EXPECT_GE(got, 0);
            if (got <= 0)
                return out;
            out.append(buffer, static_cast<std::size_t>(got));
        }
    }

    zorva::testing::TempFolder m_folder;
};

TEST_F(AssetScheme, ServesAWholeFileWithItsType)
{
    // The ".dat" name says nothing about the type, so image/png has to come from the signature. At
    // 20,008 bytes the file also takes several reads of 4093.
    std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(20000, 'x');
    auto path = write("picture with space.dat", png);
    auto response = get(asset_url(path));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body_bytes(), png);
    EXPECT_EQ(response.header("Content-Type"), "image/png");
    EXPECT_EQ(response.header("Content-Length"), std::to_string(png.size()));
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "app://localhost");
}

TEST_F(AssetScheme, RefusesParentComponentsAndRelativePaths)
{
    auto path = write("a.txt", "secret");
    // The first URL leads back to the file just written, so its 403 comes from the ".." part and
    // not from a missing file. The others put ".." between encoded slashes or at the end, give a
    // relative path, or give no path.
    const std::string urls[] = {
        asset_url(m_folder.path().string() + "/../" + m_folder.path().filename().string() + "/a.txt"),
        "asset://localhost/" + encode_component(m_folder.path().string()) + "%2F..%2Fa.txt",
        "asset://localhost/" + encode_component(m_folder.path().string() + "/.."),
        "asset://localhost/" + encode_component("a.txt"),
        "asset://localhost/",
    };
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        auto response = get(url);
        EXPECT_EQ(response.status, 403);
        // A refusal has no body, so the file's content cannot come back with it.
        EXPECT_TRUE(response.body_bytes().empty());
    }
    // "..." and names that merely contain ".." are ordinary file names.
    auto dotted = write("..notes..txt", "fine");
    EXPECT_EQ(get(asset_url(dotted)).status, 200);
}

TEST_F(AssetScheme, MissingFileIs404AndUnreadableIs500)
{
    EXPECT_EQ(get(asset_url(m_folder / "missing.png")).status, 404);
    // A missing parent folder counts as a missing file, not as an error.
    EXPECT_EQ(get(asset_url(m_folder / "missing" / "deeper.png")).status, 404);
    // The folder exists, so this is not a 404: the failure comes with the system's own error text,
    // here Linux error 21.
    auto folder = get(asset_url(m_folder.path()));
    EXPECT_EQ(folder.status, 500);
    EXPECT_EQ(folder.header("Content-Type"), "text/plain");
    EXPECT_EQ(folder.body_bytes(), "Is a directory (os error 21)");
    // A named pipe without a writer must not hold the caller.
    auto pipe = m_folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The status is left open; what matters is that the call returns. Opening a pipe for reading
    // normally waits for a writer, so a handler that did so would hang the test here.
    EXPECT_TRUE(get(asset_url(pipe)).body_bytes().empty());
}

TEST_F(AssetScheme, AnswersRanges)
{
    std::string content;
    // The running alphabet makes a wrong offset show up as wrong letters, which a constant fill
    // would hide.
    for (int i = 0; i < 1'100'000; ++i)
        content.push_back(static_cast<char>('a' + i % 26));
    auto path = write("big.txt", content);
    const std::string length = std::to_string(content.size());
    struct Case {
        std::string_view range;
        int status;
        std::string content_range;
        std::size_t first; // offset of the answered bytes
        std::size_t count;
    };
    const Case cases[] = {
        { "bytes=0-99", 206, "bytes 0-99/" + length, 0, 100 },
        { "bytes=100-", 206, "bytes 100-1024099/" + length, 100, 1'024'000 }, // cut to 1,024,000 bytes
        { "bytes=0-1099999", 206, "bytes 0-1023999/" + length, 0, 1'024'000 },
        { "bytes=-10", 206, "bytes 1099990-1099999/" + length, 1'099'990, 10 },
        { "bytes=1099999-5000000", 206, "bytes 1099999-1099999/" + length, 1'099'999, 1 },
        { "bytes=1100000-", 416, "bytes */" + length, 0, 0 },
        { "bytes=9-3", 416, "bytes */" + length, 0, 0 },
        { "items=0-3", 416, "bytes */" + length, 0, 0 },
        { "bytes=x-3", 416, "bytes */" + length, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto response = get(asset_url(path), c.range);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("Content-Range"), c.content_range);
        if (c.status == 206) {
            EXPECT_EQ(response.body_bytes(), content.substr(c.first, c.count));
            EXPECT_EQ(response.header("Content-Type"), "text/plain");
        } else {
            EXPECT_TRUE(response.body_bytes().empty());
        }
    }
}

TEST_F(AssetScheme, SeveralRangesAnswerMultipartByteranges)
{
    auto path = write("letters.txt", "abcdefghijklmnopqrstuvwxyz");
    auto response = get(asset_url(path), "bytes=0-2, 10-12,-2");
    EXPECT_EQ(response.status, 206);
    std::string type(response.header("Content-Type"));
    const std::string prefix = "multipart/byteranges; boundary=";
    ASSERT_EQ(type.substr(0, prefix.size()), prefix);
    // The boundary is taken from the answer itself, and the expected body is then built around it.
    std::string boundary = type.substr(prefix.size());
    std::string expected;
    // The suffix "-2" of 26 letters becomes 24-25, and the space after a comma is accepted. Each
    // part starts with a line break, the first one included.
    for (auto [range, text] :
        { std::pair { "0-2", "abc" }, std::pair { "10-12", "klm" }, std::pair { "24-25", "yz" } })
        expected
            += fmt::format("\r\n--{}\r\nContent-Type: text/plain\r\nContent-Range: bytes {}/26\r\n\r\n{}",
                boundary, range, text);
    expected += fmt::format("\r\n--{}--\r\n", boundary);
    EXPECT_EQ(response.body_bytes(), expected);
    EXPECT_EQ(response.header("Content-Length"), std::to_string(expected.size()));
}

// A large file is never read into memory by the handler, whatever the request asks for: the body is
// read from the file while it is sent.
TEST_F(AssetScheme, ALargeFileIsAnsweredAsABodyReadFromTheFile)
{
    constexpr std::uint64_t size = 1ull << 30;
    auto path = m_folder / "sparse.bin";
    {
        std::ofstream(path, std::ios::binary) << "head";
    }
    // Growing the file with truncate leaves a hole, so the gigabyte takes next to no disk space
    // where the file system supports sparse files.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    struct Case {
        std::string_view range;
        int status;
        std::uint64_t length;
    };
    // "bytes=0-0,0-" asks for one byte more than the file holds, so the whole file is answered
    // once with 200. A length of 0 in the table means that the exact size is not compared.
    const Case cases[] = {
        { "", 200, size }, { "bytes=0-0,0-", 200, size }, { "bytes=0-", 206, max_range_length },
        { "bytes=0-0,1000-1999,-10", 206, 0 }, // multipart: its length includes the part headers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto response = get_unread(asset_url(path), c.range);
        EXPECT_EQ(response.status, c.status);
        ASSERT_TRUE(response.file_body());
        EXPECT_EQ(response.header("Content-Length"), std::to_string(response.file_body()->size()));
        if (c.length) {
            EXPECT_EQ(response.file_body()->size(), c.length);
        }
        char start[4] = {};
        // A multipart body opens with a part header, so the file's first bytes are looked for only
        // in whole answers.
        if (c.status == 200) {
            ASSERT_EQ(response.file_body()->read(0, start, 4), 4);
            EXPECT_EQ(std::string_view(start, 4), "head");
        }
    }
}

TEST_F(AssetScheme, AbusiveRangesGetTheFileOnceOr416)
{
    std::string content(1'000'000, 'z');
    for (std::size_t i = 0; i < content.size(); i += 7)
        content[i] = static_cast<char>('a' + i % 26);
    auto path = write("repeated.txt", content);
    std::string repeated = "bytes=0-";
    for (int i = 0; i < 8000; ++i)
        repeated += ",0-";
    // The header holds 8001 ranges over the full file, about 8 GB if each were answered. Since
    // they add up to more than the file, it comes back once as a plain 200.
    auto whole = get(asset_url(path), repeated);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body_bytes(), content);
    EXPECT_EQ(whole.header("Content-Length"), std::to_string(content.size()));
    EXPECT_EQ(whole.header("Content-Range"), "");

    // These single bytes have gaps between them, so they neither merge nor exceed the file size.
    // Their number alone is what gets them refused.
    auto scattered = get(asset_url(path), spaced_single_bytes(8000));
    EXPECT_EQ(scattered.status, 416);
    EXPECT_EQ(scattered.header("Content-Range"), "bytes */1000000");
    EXPECT_TRUE(scattered.body_bytes().empty());

    // Overlapping parts come back as one part.
    auto merged = get(asset_url(path), "bytes=0-9,5-19");
    // After merging, one range is left, so the answer is an ordinary 206 of 20 bytes with a
    // Content-Range and not a multipart body.
    EXPECT_EQ(merged.status, 206);
    EXPECT_EQ(merged.header("Content-Range"), "bytes 0-19/1000000");
    EXPECT_EQ(merged.body_bytes(), content.substr(0, 20));
}

} // namespace
} // namespace zorva::config
