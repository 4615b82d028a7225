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
    EXPECT_EQ(again.body_bytes(), "page of app://localhost/");
    EXPECT_EQ(again.header("Content-Type"), "text/html");
    ASSERT_TRUE(first.shared_body && again.shared_body);
    EXPECT_EQ(first.shared_body.get(), again.shared_body.get()); // the same bytes, not a copy

    // A failure is not kept: the next request tries again.
    for (int i = 0; i < 2; ++i) {
        auto missing = serve({ "GET", "app://localhost/missing", {} });
        EXPECT_EQ(missing.status, 500);
        EXPECT_EQ(missing.body_bytes(), "asset not found: missing");
    }
    EXPECT_EQ(made, 3);
}

} // namespace
} // namespace zorva::shell
