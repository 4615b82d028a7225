#pragma once

#include <map>
#include <string>
#include <vector>

#include "config/asset_table.h"
#include "config/default_icon.h"
#include "config/package_info.h"
#include "config/permissions.h"
#include "config/security_policy.h"
#include "config/window_config.h"
#include "core/result.h"

namespace zorva::config {

struct BuildRecord {
    std::string development_url = "http://localhost:5173/"; // development builds only
    std::string frontend_folder = "../dist"; // where the embedded assets came from
};

struct ShellConfiguration {
    std::string product_name;
    std::string version;
    std::string identifier;
    BuildRecord build;
    std::vector<std::string> bundle_icons; // installer inputs, never read at run time
    std::vector<WindowConfig> windows;
    SecurityPolicy security;
    bool tray_icon = false;
    bool global_page_api = false;
    std::map<std::string, std::string> plugins; // each plug-in runs with its defaults
};

// The command authority the shell checks every request against.
struct CommandAuthority {
    PermissionTable table;
    bool app_defines_own_permission = true;
};

// The compiled configuration handed to the shell at start-up.
struct Context {
    ShellConfiguration config;
    const EmbeddedAssetTable* assets = nullptr;
    WindowIcon default_icon;
    PackageInfo package;
    PagePattern pattern = PagePattern::Brownfield;
    CommandAuthority authority;
    bool global_page_api_script = false;
};

// Builds every value from constants and the build profile. Fails only when a constant does not
// parse (the development address, a window label pattern, the version).
core::Result<Context> build_app_context(
    const EmbeddedAssetTable& assets, const BuildProfile& profile = compiled_profile());

} // namespace zorva::config
