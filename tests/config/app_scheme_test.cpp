#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "config/app_scheme.h"
#include "config/asset_index.h"
#include "config/html_scripts.h"
#include "config/mime.h"
#include "config/security_policy.h"
#include "support/fixture.h"

namespace zorva::config {
namespace {

// Sends one GET without headers through the handler. The policy is built on the first call and
// kept in a static, so later calls in the same process reuse the same text.
SchemeResponse serve(std::string_view url)
{
    static const std::string policy = configured_policy(testing::local_profile());
    return app_protocol_handler(fixture_assets(), policy, SchemeRequest { "GET", std::string(url), {} });
}

// The page with its nonces taken out, for comparing with the file on disk.
std::string without_nonces(std::string body)
{
    // A page without a nonced style element comes back unchanged, so the caller can pass any page
    // through here. Only the first such element is restored.
    std::size_t start = body.find("<style nonce=\"");
    if (start != std::string::npos) {
        // The 14 skipped characters are the length of the search text itself, which leaves start
        // on the first character of the nonce. The replacement then runs up to the closing quote
        // and keeps both quotes.
        start += 14;
        body.replace(start, body.find('"', start) - start, style_nonce_placeholder);
    }
    return body;
}

TEST(AppPath, NormalisesAndListsCandidates)
{
    struct Case {
        std::string_view url;
        std::string_view path; // after the origin
        std::string_view normalized; // as get_app_asset looks it up
        std::string_view first_key;
    };
    // The three columns follow one URL through its stages. For "//a/./b\c//" normalising takes off
    // one slash at each end, giving "/a/./b\c/"; making the key then drops the "." part, turns the
    // backslash into a slash and joins repeated slashes, giving "/a/b/c". Percent escapes survive
    // in the path and are decoded when normalising, where a byte that is not UTF-8 becomes U+FFFD.
    // ".." is kept as it stands. A foreign origin, or this host with a port, yields an empty path
    // and so the entry page.
    const Case cases[] = {
        { "app://localhost", "", "index.html", "/index.html" },
        { "app://localhost/", "/", "index.html", "/index.html" },
        { "app://localhost/index.html?x=1#top", "/index.html", "index.html", "/index.html" },
        { "app://localhost/assets%2Fmain.js", "/assets%2Fmain.js", "assets/main.js", "/assets/main.js" },
        { "app://localhost/guide/", "/guide/", "guide", "/guide" },
        { "app://localhost//a/./b\\c//", "//a/./b\\c//", "/a/./b\\c/", "/a/b/c" },
        { "app://localhost/a/../index.html", "/a/../index.html", "a/../index.html", "/a/../index.html" },
        { "app://localhost/%FF.js", "/%FF.js", "\xEF\xBF\xBD.js", "/\xEF\xBF\xBD.js" },
        { "app://localhost.evil/index.html", "", "index.html", "/index.html" },
        { "app://localhost:1234/x", "", "index.html", "/index.html" },
        { "https://example.com/x", "", "index.html", "/index.html" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string path = app_request_path(c.url);
        EXPECT_EQ(path, c.path);
        std::string normalized = normalize_app_path(path);
        EXPECT_EQ(normalized, c.normalized);
        auto candidates = app_asset_candidates(normalized);
        // This must stop the test on failure, since the lines below index the first and the fourth
        // candidate.
        ASSERT_EQ(candidates.size(), 4u);
        EXPECT_EQ(candidates[0], c.first_key);
        EXPECT_EQ(candidates[3], "/index.html");
    }
    // The order is the lookup priority: the exact file, then the two page forms, then the entry
    // page as the last resort. That last key is why an unknown path is answered with index.html
    // and not with an error.
    EXPECT_EQ(app_asset_candidates("guide"),
        (std::vector<std::string> { "/guide", "/guide.html", "/guide/index.html", "/index.html" }));
}

TEST(AppScheme, ServesEachFileWithItsTypeAndThePolicyOnlyOnPages)
{
    struct Case {
        std::string_view url;
        std::string_view file; // the fixture file whose bytes come back
        std::string_view type;
        bool page;
    };
    const Case cases[] = {
        { "app://localhost/", "index.html", "text/html", true },
        { "app://localhost", "index.html", "text/html", true },
        { "app://localhost/index.html?q=1#f", "index.html", "text/html", true },
        { "app://localhost/no/such/file", "index.html", "text/html", true },
        { "app://localhost/missing.js", "index.html", "text/html", true }, // the entry page, by its content
        { "app://localhost/about", "about.html", "text/html", true }, // path + ".html"
        { "app://localhost/guide", "guide/index.html", "text/html", true }, // path + "/index.html"
        { "app://localhost/guide/", "guide/index.html", "text/html", true },
        { "app://localhost/plain.html", "plain.html", "text/html", true },
        { "app://localhost/assets/main-Fx7a1b2c.js", "assets/main-Fx7a1b2c.js", "text/javascript", false },
        { "app://localhost/assets%2Fmain-Fx7a1b2c.js", "assets/main-Fx7a1b2c.js", "text/javascript", false },
        { "app://localhost/assets/main-Fx3d4e5f.css", "assets/main-Fx3d4e5f.css", "text/css", false },
        { "app://localhost/zorva.svg", "zorva.svg", "image/svg+xml", false },
        { "app://localhost/avatar.png", "avatar.png", "image/png", false },
        { "app://localhost/README-NOTE.md", "README-NOTE.md", "text/html", false }, // unknown extension
        { "app://localhost/LICENSE", "LICENSE", "application/octet-stream", false },
        { "app://localhost/assets/../avatar.png", "index.html", "text/html", true }, // ".." matches no file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto response = serve(c.url);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.header("Content-Type"), c.type);
        EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "app://localhost");
        // The policy does not simply follow the content type: README-NOTE.md is answered as
        // text/html and still must come without one.
        EXPECT_EQ(response.has_header("Content-Security-Policy"), c.page);
        std::string expected = testing::read_fixture(std::string(c.file));
        // Served pages carry a fresh value where the file has the placeholder, so a page is put
        // back before comparing. Other files must match byte for byte. Both branches make a
        // std::string so that the conditional has one type.
        EXPECT_EQ(c.page ? without_nonces(std::string(response.body_bytes())) : std::string(response.body_bytes()), expected);
    }
}

TEST(AppScheme, IdenticalFilesShareOneStream)
{
    const auto* a = fixture_assets().find("/avatar.png");
    const auto* b = fixture_assets().find("/assets/avatar-Fx1a2b3c.png");
    ASSERT_TRUE(a && b);
    // Comparing the stream pointers shows that the bytes are stored once; equal contents alone
    // would also hold for two copies.
    EXPECT_EQ(a->stream, b->stream);
    EXPECT_EQ(
        serve("app://localhost/avatar.png").body_bytes(), serve("app://localhost/assets/avatar-Fx1a2b3c.png").body_bytes());
}

TEST(AppScheme, AnUndecodableStreamAnswers500AndOthersStillServe)
{
    static const unsigned char garbage[] = { 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x12 };
    static const unsigned char empty_stream[] = { 0x06 }; // a complete stream of no bytes
    static const AssetEntry entries[] = {
        { "/index.html", garbage, sizeof garbage, 100, nullptr, 0 },
        { "/empty.txt", empty_stream, sizeof empty_stream, 0, nullptr, 0 },
    };
    // The lookup slots and the seed are built from the same keys as the entries, in the same
    // order, so both entries can be found and only the decoding of the first one can fail.
    auto index = asset_index::build({ "/index.html", "/empty.txt" });
    ASSERT_TRUE(index);
    EmbeddedAssetTable broken(entries, index->slots, index->seed, {});
    auto response
        = app_protocol_handler(broken, "default-src 'self'", SchemeRequest { "GET", "app://localhost/", {} });
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.header("Content-Type"), "text/plain");
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), "app://localhost");
    // The error text names the asset key that failed, "/index.html", although the request was for
    // "/".
    EXPECT_NE(response.body_bytes().find("/index.html"), std::string::npos) << response.body_bytes();

    // The same table still answers for its intact entry. Zero decoded bytes count as a success
    // with an empty body, which keeps an empty file apart from a failed one.
    auto empty = app_protocol_handler(broken, "", SchemeRequest { "GET", "app://localhost/empty.txt", {} });
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body_bytes(), "");
    EXPECT_EQ(empty.header("Content-Type"), "text/plain");
}

TEST(AppScheme, AMissingEntryPageAnswersAssetNotFound)
{
    // With no entries at all, even the fallback key "/index.html" finds nothing, which is the one
    // way to get past the candidate list.
    EmbeddedAssetTable empty({}, {}, 0, {});
    auto response = app_protocol_handler(empty, "", SchemeRequest { "GET", "app://localhost/a%20b", {} });
    EXPECT_EQ(response.status, 500);
    // The message carries the normalised path: "%20" is decoded and there is no leading slash. It
    // is not the last key that was tried.
    EXPECT_EQ(response.body_bytes(), "asset not found: a b");
}

// Computes the expected hash on its own, straight from OpenSSL, in the quoted form a
// Content-Security-Policy uses for a source.
std::string sha256_source(std::string_view text)
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    // Base64 turns the 32 digest bytes into 44 characters, and EVP_EncodeBlock adds a terminating
    // NUL, so 64 bytes are enough and the array can be read as a C string.
    unsigned char encoded[64] = {};
    EVP_EncodeBlock(encoded, digest, 32);
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

TEST(ScriptHashes, CoverEveryScriptFileAndThePagesInlineScripts)
{
    auto global = fixture_assets().global_hashes();
    ASSERT_EQ(global.size(), 2u);
    EXPECT_EQ(global[0], sha256_source(testing::read_fixture("assets/index-Fx9e8d7c.js")));
    EXPECT_EQ(global[1], sha256_source(testing::read_fixture("assets/main-Fx7a1b2c.js")));
    // 53 is 8 characters of "'sha256-", 44 of Base64 and the closing quote.
    EXPECT_EQ(global[0].size(), 53u);

    std::string page = testing::read_fixture("index.html");
    // Adding 8 steps over "<script>" itself. The search relies on the fixture's inline script
    // having a tag without attributes.
    std::size_t open = page.find("<script>") + 8;
    std::string inline_script = page.substr(open, page.find("</script>") - open);
    auto hashes = fixture_assets().page_hashes("/index.html");
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0], sha256_source(inline_script));
    EXPECT_TRUE(fixture_assets().page_hashes("/plain.html").empty());

    // The page's style element is hashed by its text, so that it applies by its content.
    std::size_t style_open = page.find('>', page.find("<style")) + 1;
    // The slice begins after the tag's own ">", so attributes stay out of the hash. A nonce that
    // changes inside the tag therefore leaves the hash valid.
    std::string inline_style = page.substr(style_open, page.find("</style>") - style_open);
    auto style_hashes = fixture_assets().style_hashes("/index.html");
    ASSERT_EQ(style_hashes.size(), 1u);
    EXPECT_EQ(style_hashes[0], sha256_source(inline_style));
    EXPECT_TRUE(fixture_assets().style_hashes("/plain.html").empty());
}

TEST(ScriptHashes, InlineStylesAreEveryStyleElement)
{
    struct Case {
        std::string_view html;
        std::vector<std::string> styles;
    };
    // Tag names match in any letter case, attributes and a space before the closing ">" are
    // accepted, and "<styles>" is a different element. Text inside an HTML comment is not
    // collected.
    const Case cases[] = {
        { "<style nonce=\"__ZORVA_STYLE_NONCE__\">a{}</style><script>x</script>", { "a{}" } },
        { "<STYLE media=print>b{}</STYLE ><styles>no</styles>", { "b{}" } },
        { "<!-- <style>no</style> --><style>c{}</style>", { "c{}" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(html_scripts::inline_styles(c.html), c.styles);
    }
}

TEST(ScriptHashes, InlineScriptsSkipSourcedScriptsAndComments)
{
    struct Case {
        std::string_view html;
        std::vector<std::string> scripts;
    };
    // A script with a src attribute is left out, quoted or not. A ">" inside a quoted attribute
    // does not end the tag, a tab may follow the tag name, and a script that is never closed runs
    // to the end of the text.
    const Case cases[] = {
        { "<script>a()</script><script src=x.js></script>", { "a()" } },
        { "<SCRIPT type=\"module\">b</SCRIPT >", { "b" } },
        { "<script data-x='>'>c</script>", { "c" } },
        { "<!-- <script>no</script> --><script>d</script>", { "d" } },
        { "<scripts>e</scripts><script\tdefer>f</script>", { "f" } },
        { "<script type=module crossorigin src=\"/a.js\"></script>", {} },
        { "<script>unterminated", { "unterminated" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(html_scripts::inline_scripts(c.html), c.scripts);
    }
}

// Content wins over the name where it is recognised: a doctype in "page.js" gives text/html. The
// ".svg" ending is the exception and beats even a PNG signature. With neither to go by, as for
// "Makefile", the answer is application/octet-stream.
TEST(Mime, SniffsContentThenGoesByPath)
{
    struct Case {
        std::string_view content;
        std::string_view path;
        std::string_view type;
    };
    // Contents with early NUL bytes are given with their length, because a view made from a plain
    // literal stops at the first NUL. The MP4 literal is split in two since "\x18" followed
    // directly by "f" would be read as one longer hex escape.
    const Case cases[] = {
        { "\x89PNG\r\n\x1A\nxxxx", "a.bin", "image/png" },
        { "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "icon.svg", "image/svg+xml" },
        { "\x89PNG\r\n\x1A\nxxxx", "disguised.svg", "image/svg+xml" }, // ".svg" goes by name
        { "\xFF\xD8\xFF\xE0", "photo", "image/jpeg" },
        { std::string_view("\0\0\0\x18"
                           "ftypmp42",
              12),
            "clip.bin", "video/mp4" },
        { "ID3\x04", "song", "audio/mpeg" },
        { "\xFF\xF1\x50\x80", "voice", "audio/aac" },
        { "wOF2\0\1", "font.woff2", "application/font-woff" },
        { std::string_view("\0\1\0\0\0\x10", 6), "font.ttf", "application/font-sfnt" },
        { "<!doctype html><p>", "page.js", "text/html" },
        { "let x = 1;", "a.js", "text/javascript" },
        { "let x = 1;", "a.mjs", "text/javascript" },
        { "body{}", "a.less", "text/css" },
        { "a,b", "a.csv", "text/csv" },
        { "{}", "a.json", "application/json" },
        { "{}", "a.jsonld", "application/ld+json" },
        { "....", "favicon.ico", "image/vnd.microsoft.icon" },
        { "text", "notes.txt", "text/plain" },
        { "text", "notes.md", "text/html" },
        { "text", "Makefile", "application/octet-stream" },
        { "{\\rtf1", "a.rtf", "application/rtf" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(choose_mime(c.content, c.path), c.type);
    }
}

} // namespace
} // namespace zorva::config
