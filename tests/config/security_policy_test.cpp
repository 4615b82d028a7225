/*
 * Checks the content security policy in two stages. First configured_policy turns a build profile
 * into policy text, tried with a hosted and a loopback profile. Then derive_page_policy adds the
 * nonces and hashes of one page, tried alone with a counting nonce source and again through
 * app_protocol_handler with the embedded fixture assets. Most derived policies are cut up by
 * split, so a test compares the sources of a directive in order without depending on where that
 * directive stands in the header.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "config/app_scheme.h"
#include "config/security_policy.h"
#include "support/fixture.h"

namespace zorva::config {
namespace {

using testing::hosted_profile;
using testing::local_profile;

// The whole text is compared, so a change in the order of directives or sources fails here too.
// The host abcdefgh.supabase.co of the profile becomes the wildcard *.supabase.co, once for https
// and once for wss.
TEST(ConfiguredPolicy, HostedProjectAdmitsTheServiceDomainOverHttpsAndWss)
{
    EXPECT_EQ(configured_policy(hosted_profile()),
        "default-src 'self' ipc: http://ipc.localhost; "
        "connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:* http://localhost:* "
        "https://*.supabase.co "
        "wss://*.supabase.co https://gamma-api.polymarket.com https://data-api.polymarket.com "
        "https://www.youtube.com; "
        "img-src 'self' asset: http://asset.localhost https://asset.localhost data: blob: https:; "
        "media-src 'self' blob:");
}

TEST(ConfiguredPolicy, LoopbackStandInAdmitsItsHttpAndWsOrigins)
{
    std::string policy = configured_policy(local_profile());
    // The spaces at both ends make the match cover whole sources: a longer port number would not
    // match.
    EXPECT_NE(policy.find(" http://127.0.0.1:54321 ws://127.0.0.1:54321 "), std::string::npos) << policy;
    // An IP address has no subdomains, so the wildcard form used for hosted domains must not be
    // built from 127.0.0.1.
    EXPECT_EQ(policy.find("*.127"), std::string::npos) << policy;
}

TEST(ConfiguredPolicy, LoopbackStandInServesPicturesFromItsOrigin)
{
    std::string policy = configured_policy(local_profile());
    EXPECT_NE(
        policy.find("img-src 'self' asset: http://asset.localhost https://asset.localhost data: blob: https: "
                    "http://127.0.0.1:54321"),
        std::string::npos)
        << policy;
}

TEST(ConfiguredPolicy, ExplicitDomainWins)
{
    auto profile = hosted_profile();
    profile.supabase_url = "https://project.eu.example.net";
    profile.supabase_domain = "example.net";
    // The host in the URL carries a further label, eu, yet the expected wildcards name example.net
    // alone, as the domain field does.
    EXPECT_NE(
        configured_policy(profile).find("https://*.example.net wss://*.example.net"), std::string::npos);
}

struct Directives {
    std::map<std::string, std::vector<std::string>> map;
};

// Cuts the policy at semicolons, then each directive at white space: the first word becomes the
// key and the rest its sources in order. "default-src 'self' ipc:; img-src data:" gives two keys
// with two sources and one. A directive without sources gets no key, and the sources of a repeated
// directive are joined under one key.
Directives split(std::string_view policy)
{
    Directives result;
    std::istringstream directives { std::string(policy) };
    std::string directive;
    while (std::getline(directives, directive, ';')) {
        std::istringstream words(directive);
        std::string name, word;
        words >> name;
        while (words >> word)
            result.map[name].push_back(word);
    }
    return result;
}

TEST(PolicyDerivation, PlacesOneNoncePerPlaceholderAndAppendsHashes)
{
    struct Case {
        const char* name;
        std::string page;
        std::vector<std::string_view> hashes;
        std::vector<std::string_view> style_hashes;
        std::vector<std::string> script_src; // expected; empty: no directive
        std::vector<std::string> style_src;
        std::string body;
    };
    std::uint64_t next = 10;
    auto counter = [&] { return next++; };
    // A directive made for the page starts with 'self', then come nonces in the order of their
    // placeholders, then hashes in the order given. Two script placeholders take 10 and 11 from
    // the counter, and the same numbers must appear in the body.
    const Case cases[] = {
        { "style placeholder only", "<style nonce=\"__ZORVA_STYLE_NONCE__\">", {}, {}, {},
            { "'self'", "'nonce-10'" }, "<style nonce=\"10\">" },
        { "hashes without placeholders still make script-src", "<p>", { "'sha256-a'", "'sha256-b'" }, {},
            { "'self'", "'sha256-a'", "'sha256-b'" }, {}, "<p>" },
        { "script nonces in order, then hashes", "__ZORVA_SCRIPT_NONCE__ __ZORVA_SCRIPT_NONCE__",
            { "'sha256-a'" }, {}, { "'self'", "'nonce-10'", "'nonce-11'", "'sha256-a'" }, {}, "10 11" },
        { "style nonce, then the style hashes", "<style nonce=\"__ZORVA_STYLE_NONCE__\">", {},
            { "'sha256-s'" }, {}, { "'self'", "'nonce-10'", "'sha256-s'" }, "<style nonce=\"10\">" },
        { "style hashes without a placeholder still make style-src", "<style>", {}, { "'sha256-s'" }, {},
            { "'self'", "'sha256-s'" }, "<style>" },
        { "neither placeholders nor hashes", "<p>", {}, {}, {}, {}, "<p>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restarting the counter lets each case expect nonces from 10 on, whatever the cases
        // before it used up.
        next = 10;
        auto derived = derive_page_policy(
            "default-src 'self' ipc:; img-src data:", c.page, c.hashes, c.style_hashes, counter);
        EXPECT_EQ(derived.body, c.body);
        auto directives = split(derived.policy).map;
        EXPECT_EQ(directives["default-src"], (std::vector<std::string> { "'self'", "ipc:" }));
        EXPECT_EQ(directives["img-src"], (std::vector<std::string> { "data:" }));
        // Presence is checked with count before the key is indexed, because operator[] on a map
        // inserts a missing key.
        EXPECT_EQ(directives.count("script-src") != 0, !c.script_src.empty());
        EXPECT_EQ(directives.count("style-src") != 0, !c.style_src.empty());
        if (!c.script_src.empty()) {
            EXPECT_EQ(directives["script-src"], c.script_src);
        }
        if (!c.style_src.empty()) {
            EXPECT_EQ(directives["style-src"], c.style_src);
        }
    }
}

TEST(PolicyDerivation, KeepsAConfiguredScriptSrcAndAddsSelfOnce)
{
    // The configured script-src already holds 'self', so just the hash is appended to it. The full
    // comparison also shows that the directive stays in its place and that default-src 'none' is
    // left as it was.
    auto derived = derive_page_policy("script-src 'self' https://cdn.example; default-src 'none'", "",
        std::vector<std::string_view> { "'sha256-x'" }, {}, [] { return std::uint64_t(1); });
    EXPECT_EQ(derived.policy, "script-src 'self' https://cdn.example 'sha256-x'; default-src 'none'");
}

// The style nonce of an index page's header: style-src is 'self', one nonce and the hash of the
// page's style element.
std::string nonce_in_header(std::string_view policy)
{
    auto style = split(policy).map["style-src"];
    const auto hashes = fixture_assets().style_hashes("/index.html");
    EXPECT_EQ(style.size(), 3u);
    // EXPECT_EQ lets the function run on, so this return guards the indexing below. An empty
    // result also fails the caller, which requires the two nonces to differ.
    if (style.size() != 3 || hashes.size() != 1 || !style[1].starts_with("'nonce-")
        || !style[1].ends_with("'"))
        return "";
    EXPECT_EQ(style[0], "'self'");
    EXPECT_EQ(style[2], hashes[0]);
    // The prefix 'nonce- with its opening quote is 7 characters and the closing quote is one more:
    // for 'nonce-10', 10 characters long, this takes 2 characters from position 7, which is 10.
    return style[1].substr(7, style[1].size() - 8);
}

TEST(PolicyDerivation, IndexPageGetsFreshNoncesThatMatchItsBody)
{
    std::string configured = configured_policy(local_profile());
    SchemeRequest request { "GET", "app://localhost/index.html", {} };
    // Both requests share one configured policy and one asset table, so a nonce that differs must
    // have been made for the response.
    auto first = app_protocol_handler(fixture_assets(), configured, request);
    auto second = app_protocol_handler(fixture_assets(), configured, request);
    std::string first_nonce = nonce_in_header(first.header("Content-Security-Policy"));
    std::string second_nonce = nonce_in_header(second.header("Content-Security-Policy"));
    EXPECT_NE(first_nonce, second_nonce);
    EXPECT_NE(first.body_bytes().find("<style nonce=\"" + first_nonce + "\">"), std::string::npos);
    EXPECT_EQ(first.body_bytes().find(style_nonce_placeholder), std::string::npos);

    // The global hashes (ordered by path) come before the page's inline-script hash.
    auto directives = split(first.header("Content-Security-Policy")).map;
    const auto global = fixture_assets().global_hashes();
    const auto page = fixture_assets().page_hashes("/index.html");
    ASSERT_EQ(global.size(), 2u);
    ASSERT_EQ(page.size(), 1u);
    // Comparing the full list also shows that this page gets no script nonce.
    EXPECT_EQ(directives["script-src"],
        (std::vector<std::string> {
            "'self'", std::string(global[0]), std::string(global[1]), std::string(page[0]) }));
    // Deriving the page policy must pass directives it has no additions for through unchanged.
    EXPECT_EQ(directives["connect-src"], split(configured).map["connect-src"]);
}

TEST(PolicyDerivation, PageWithoutStylePlaceholderGetsNoStyleSrc)
{
    // The global script hashes apply to this page too, so script-src is present even though
    // style-src is not.
    auto response = app_protocol_handler(fixture_assets(), configured_policy(local_profile()),
        SchemeRequest { "GET", "app://localhost/plain.html", {} });
    auto directives = split(response.header("Content-Security-Policy")).map;
    EXPECT_EQ(directives.count("style-src"), 0u);
    EXPECT_EQ(directives["script-src"].size(), 3u); // 'self' and the two global hashes
}

} // namespace
} // namespace zorva::config
