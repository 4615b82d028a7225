#pragma once

// Figures about the machine: processor and memory use, one file's size, the wireless network's
// name and the total size of the storage root.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_context.h"
#include "core/json.h"
#include "core/result.h"

namespace zorva::system {

struct SystemStats {
    // Single-precision figures, held as the double of their shortest single-precision text so that
    // the answer shows "12.5", not the double expansion of the float.
    double cpu_percent = 0;
    double ram_percent = 0;
    std::uint64_t ram_used_mb = 0;
    std::uint64_t ram_total_mb = 0;

    static constexpr std::string_view json_name = "SystemStats";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("cpu_percent", &SystemStats::cpu_percent),
            core::field("ram_percent", &SystemStats::ram_percent),
            core::field("ram_used_mb", &SystemStats::ram_used_mb),
            core::field("ram_total_mb", &SystemStats::ram_total_mb),
        };
    }
};

// The double whose shortest text is the shortest text of `value` as a float.
double single_precision_figure(float value);

// The memory part of the figures (pure, for tests): used = total - available.
SystemStats memory_stats(std::uint64_t total_bytes, std::uint64_t available_bytes);

// The SSID rule of the Windows wireless report ("netsh wlan show interfaces"): the first line that,
// after leading white space, begins with "SSID" and holds a colon, with a non-blank value after the
// first colon. "BSSID" lines never match.
std::optional<std::string> parse_netsh_ssid(std::string_view output);

core::Result<SystemStats> system_get_stats();
core::Result<std::uint64_t> system_get_file_size(std::string path);
// Null when no helper answers within its time limit.
core::Result<std::optional<std::string>> system_get_wifi_ssid();
core::Result<std::uint64_t> system_get_storage_size(core::AppContext& app);

// The breadth-first total of the files under `root`; links to folders are neither entered nor
// counted, links to files count the file they name; unreadable parts are left out.
std::uint64_t storage_size_of(const std::filesystem::path& root);

} // namespace zorva::system
