/*
 * Fills one Context from compiled constants and the given build profile, stopping at the first
 * value that does not parse. The shell configuration comes first, then the package details, then
 * the permission table, whose window labels are checked before anything is returned.
 */
#include "config/context.h"

#include "config/identity.h"
#include "config/url.h"

namespace zorva::config {

core::Result<Context> build_app_context(const EmbeddedAssetTable& assets, const BuildProfile& profile)
{
    Context context;
    ShellConfiguration& config = context.config;
    config.product_name = std::string(product_name);
    config.version = std::string(product_version);
    config.identifier = std::string(app_identifier);
    config.windows = { main_window_config() };
    config.security = build_security_policy(profile);
    // An address that parses but has an empty host is refused as well.
    if (auto url = parse_url(config.build.development_url); !url || url->host.empty())
        return core::fail("invalid development address \"{}\"", config.build.development_url);
    config.bundle_icons
        = { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico" };
    context.package = TRY(build_package_info());
    context.authority.table = build_permission_table(profile);
    for (const auto& [name, grants] : context.authority.table.allowed) {
        for (const auto& grant : grants) {
            for (const auto& label : grant.window_labels) {
                // An empty pattern would match only an empty label, so the grant could reach no
                // named window.
                if (label.empty())
                    return core::fail("invalid window label pattern for {}", name);
            }
        }
    }
    context.authority.app_defines_own_permission = context.authority.table.app_defines_own_permission;
    // Only the address is kept, so the asset table must outlive the Context.
    context.assets = &assets;
    context.default_icon = default_window_icon();
    return context;
}

} // namespace zorva::config
