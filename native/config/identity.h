#pragma once

#include <string>
#include <string_view>

namespace zorva::config {

inline constexpr std::string_view product_name = "ZORVA";
inline constexpr std::string_view product_version = "1.0.0";
// Names the application's folders in the roaming and local application-data folders.
inline constexpr std::string_view app_identifier = "com.veltrane.desktop";

// What `zorva --version` prints: "ZORVA 1.0.0".
std::string version_text();

} // namespace zorva::config
