/*
 * Checks a wrapper that keeps successful answers under a key computed from the request and serves
 * later requests from what it kept. It takes two functions, one that makes an answer and one that
 * names its key. The first test counts how often the maker runs and compares body pointers, and
 * the second asks for byte ranges of a kept file.
 */
#include "shell/response_cache.h"

#include <gtest/gtest.h>

namespace zorva::shell {
namespace {

TEST(ResponseCache, MakesEachAnswerOnceAndSharesItsBody)
{
    int made = 0;
    SchemeHandler serve = cached_by_path(
        [&made](const config::SchemeRequest& request) {
            ++made;
            if (request.url.ends_with("/missing"))
                return config::SchemeResponse { 500, {}, "asset not found: missing" };
            return config::SchemeResponse { 200, { { "Content-Type", "text/html" } }, "page of " + request.url };
        },
        // Two addresses of the one page share its key.
        [](const config::SchemeRequest& request) {
            return request.url.ends_with("/missing") ? std::string("missing") : std::string("/index.html");
        });

    auto first = serve({ "GET", "app://localhost/", {} });
    auto again = serve({ "GET", "app://localhost/index.html", {} });
    EXPECT_EQ(made, 1);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body_bytes(), "page of app://localhost/");
    // The body still names the first address, which shows that it was not made for this request.
    EXPECT_EQ(again.body_bytes(), "page of app://localhost/");
    EXPECT_EQ(again.header("Content-Type"), "text/html");
    using Kept = std::shared_ptr<const std::string>;
    // The alternative is checked first because std::get throws when the variant holds another one.
    ASSERT_TRUE(std::holds_alternative<Kept>(first.body) && std::holds_alternative<Kept>(again.body));
    EXPECT_EQ(std::get<Kept>(first.body).get(), std::get<Kept>(again.body).get()); // the same bytes, not a copy

    // A failure is not kept: the next request tries again.
    for (int i = 0; i < 2; ++i) {
        auto missing = serve({ "GET", "app://localhost/missing", {} });
        EXPECT_EQ(missing.status, 500);
        EXPECT_EQ(missing.body_bytes(), "asset not found: missing");
    }
    // One run for the page and one for each of the two failed requests: 1 + 2 = 3.
    EXPECT_EQ(made, 3);
}

TEST(ResponseCache, AnswersRangesFromTheKeptFile)
{
    std::string file;
    // The repeating alphabet makes a body cut at a wrong offset differ, unless it is off by a
    // multiple of 26.
    for (int i = 0; i < 1'500'000; ++i)
        file += static_cast<char>('a' + i % 26);
    SchemeHandler serve = cached_by_path(
        [&file](const config::SchemeRequest&) {
            return config::SchemeResponse { 200,
                { { "Access-Control-Allow-Origin", "app://localhost" }, { "Content-Type", "video/mp4" } },
                file };
        },
        [](const config::SchemeRequest&) { return std::string("/clip.mp4"); });

    struct Case {
        std::string_view range;
        int status;
        std::string_view content_range;
        std::size_t first; // of the body within the file
        std::size_t length;
    };
    // Content-Range names the last byte, not the one after it, so 0-1445 is 1446 bytes. "-5"
    // counts from the end: 1500000 - 5 = 1499995. A start of 1500000 lies just past the last byte,
    // 1499999, and gets 416.
    const Case cases[] = {
        { "bytes=0-99", 206, "bytes 0-99/1500000", 0, 100 },
        { "bytes=0-1445", 206, "bytes 0-1445/1500000", 0, 1446 },
        { "bytes=1499990-", 206, "bytes 1499990-1499999/1500000", 1'499'990, 10 },
        { "bytes=-5", 206, "bytes 1499995-1499999/1500000", 1'499'995, 5 },
        { "bytes=0-", 206, "bytes 0-1023999/1500000", 0, 1'024'000 }, // one part is at most 1,024,000 bytes
        { "bytes=1500000-", 416, "bytes */1500000", 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto response = serve({ "GET", "app://localhost/clip.mp4", { { "Range", std::string(c.range) } } });
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("Content-Range"), c.content_range);
        EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "app://localhost");
        EXPECT_EQ(response.body_bytes(), std::string_view(file).substr(c.first, c.length));
        if (c.status == 206) {
            EXPECT_EQ(response.header("Accept-Ranges"), "bytes");
            EXPECT_EQ(response.header("Content-Type"), "video/mp4");
            EXPECT_EQ(response.header("Content-Length"), std::to_string(c.length));
        }
    }

    // Without a Range header the limit on one part does not apply, and all 1,500,000 bytes come
    // back with status 200.
    auto whole = serve({ "GET", "app://localhost/clip.mp4", {} });
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body_bytes().size(), file.size());
}

} // namespace
} // namespace zorva::shell
