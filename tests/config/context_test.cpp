/*
 * Builds the application context from the fixture assets and a fixed local profile, then checks
 * the identity, window settings, icon, security policy and command permissions that come out of
 * it. Separate tests cover the version text, the version parser and the profile compiled into this
 * build.
 */
#include <gtest/gtest.h>

#include "config/context.h"
#include "config/identity.h"
#include "support/fixture.h"
#include "support/result_checks.h"

namespace zorva::config {
namespace {

TEST(AppContext, BuildsTheIdentityWindowAndAuthority)
{
    auto built = build_app_context(fixture_assets(), testing::local_profile());
    ASSERT_OK(built);
    const Context& context = built.value();
    EXPECT_EQ(context.config.product_name, "ZORVA");
    EXPECT_EQ(context.config.version, "1.0.0");
    EXPECT_EQ(context.config.identifier, "com.veltrane.desktop");
    ASSERT_EQ(context.config.windows.size(), 1u);
    const WindowConfig& window = context.config.windows[0];
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "ZORVA");
    EXPECT_FALSE(window.decorations);
    EXPECT_EQ(window.width, 1200);
    EXPECT_EQ(window.height, 750);
    EXPECT_EQ(window.min_width, 400);
    EXPECT_EQ(window.min_height, 300);
    EXPECT_FALSE(window.max_width);
    EXPECT_EQ(window.background_color, (Color { 0, 0, 0, 255 }));
    EXPECT_FALSE(window.incognito);
    EXPECT_FALSE(window.zoom_hotkeys_enabled);
    EXPECT_TRUE(window.visible && window.focus && window.resizable);
    // The addresses are compared: the context points to the caller's table, which therefore has to
    // outlive it.
    EXPECT_EQ(context.assets, &fixture_assets());
    EXPECT_EQ(context.default_icon.width, 32);
    // 32 by 32 pixels with 4 bytes each make 4096 bytes.
    EXPECT_EQ(context.default_icon.rgba.size(), 4096u);
    EXPECT_EQ(context.package.version, (SemanticVersion { 1, 0, 0, "", "" }));
    EXPECT_EQ(context.config.security.asset_protocol_scope, (std::vector<std::string> { "**" }));
    EXPECT_EQ(context.config.security.policy, configured_policy(testing::local_profile()));
    // The permission table's own test expects the same number, so granting or removing a command
    // means changing both.
    EXPECT_EQ(context.authority.table.allowed.size(), 279u);
    EXPECT_TRUE(context.authority.app_defines_own_permission);
}

TEST(Identity, VersionText)
{
    EXPECT_EQ(version_text(), "ZORVA 1.0.0");
}

TEST(SemanticVersion, ParsesAndRefuses)
{
    auto full = parse_semantic_version("2.10.3-beta.1+build5");
    ASSERT_OK(full);
    EXPECT_EQ(full.value(), (SemanticVersion { 2, 10, 3, "beta.1", "build5" }));
    // Exactly three numeric parts are needed, without leading zeros or empty parts, and a hyphen
    // must be followed by a pre-release name.
    for (std::string_view bad : { "1.0", "1.0.0.0", "01.0.0", "1.x.0", "", "1.0.0-", "1..0" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_semantic_version(bad).ok());
    }
}

TEST(CompiledProfile, FeedsThePolicy)
{
    // Whatever profile this build took, its catalogue origin stands in the policy and the scope.
    const auto& profile = compiled_profile();
    // This check gives the next one its meaning, since searching for an empty string succeeds in
    // any text.
    EXPECT_FALSE(profile.polymarket_gamma_origin.empty());
    EXPECT_NE(configured_policy(profile).find(profile.polymarket_gamma_origin), std::string::npos);
}

} // namespace
} // namespace zorva::config
