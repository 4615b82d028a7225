#include "system/system_figures.h"

#include <charconv>
#include <chrono>
#include <deque>
#include <filesystem>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>

#include "settings/storage_root.h"
#include "core/descriptor.h"
#include "core/io_error.h"
#include "core/unicode.h"
#include "platform/network_facts.h"
#include "platform/system_info.h"

namespace zorva::system {

namespace fs = std::filesystem;

namespace {

    // A wireless helper that does not answer in this time is taken as no answer, so that a hung
    // helper cannot hold the window.
    constexpr auto kWifiHelperTimeLimit = std::chrono::milliseconds(2000);
    constexpr auto kCpuSampleInterval = std::chrono::milliseconds(100);

} // namespace

double single_precision_figure(float value)
{
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc())
        return static_cast<double>(value);
    double parsed = 0;
    std::from_chars(text, end, parsed);
    return parsed;
}

SystemStats memory_stats(std::uint64_t total_bytes, std::uint64_t available_bytes)
{
    std::uint64_t used = total_bytes > available_bytes ? total_bytes - available_bytes : 0;
    SystemStats stats;
    if (total_bytes != 0)
        stats.ram_percent = single_precision_figure(
            static_cast<float>(static_cast<double>(used) / static_cast<double>(total_bytes) * 100.0));
    stats.ram_used_mb = used >> 20;
    stats.ram_total_mb = total_bytes >> 20;
    return stats;
}

std::optional<std::string> parse_netsh_ssid(std::string_view output)
{
    while (!output.empty()) {
        auto end = output.find('\n');
        auto line = output.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Leading white space only: trim both ends and put the tail back.
        auto trimmed = core::trim_white_space(line);
        auto start = line.substr(static_cast<std::size_t>(trimmed.data() - line.data()));
        auto colon = start.find(':');
        if (start.starts_with("SSID") && colon != std::string_view::npos) {
            auto value = core::trim_white_space(start.substr(colon + 1));
            if (!value.empty())
                return std::string(value);
        }
        if (end == std::string_view::npos)
            break;
        output.remove_prefix(end + 1);
    }
    return std::nullopt;
}

core::Result<SystemStats> system_get_stats()
{
    auto before = platform::read_cpu_times();
    std::this_thread::sleep_for(kCpuSampleInterval);
    auto after = platform::read_cpu_times();
    auto memory = platform::read_memory_figures().value_or(platform::MemoryFigures {});
    SystemStats stats = memory_stats(memory.total_bytes, memory.available_bytes);
    if (before && after)
        stats.cpu_percent = single_precision_figure(platform::cpu_percent_between(*before, *after));
    return stats;
}

core::Result<std::uint64_t> system_get_file_size(std::string path)
{
    std::string trimmed(core::trim_white_space(path));
    struct stat info { };
    if (trimmed.find('\0') != std::string::npos || ::stat(trimmed.c_str(), &info) != 0)
        return std::uint64_t { 0 };
    // Read again: only a failure just after a success is worth reporting.
    if (::stat(trimmed.c_str(), &info) != 0)
        return core::os_error(errno);
    if (S_ISDIR(info.st_mode))
        return std::uint64_t { 0 };
    return static_cast<std::uint64_t>(info.st_size);
}

core::Result<std::optional<std::string>> system_get_wifi_ssid()
{
    return platform::connected_wifi_ssid(kWifiHelperTimeLimit);
}

std::uint64_t storage_size_of(const fs::path& root)
{
    // Plain directory streams with sizes read relative to the open folder: the walk visits every
    // file of the tree on each call, so the per-entry cost matters.
    std::uint64_t total = 0;
    std::deque<std::string> folders { root.native() };
    while (!folders.empty()) {
        auto folder = std::move(folders.front());
        folders.pop_front();
        // A folder that cannot be listed, or stops listing midway, counts what was listed.
        (void)core::for_each_entry(folder, [&](const core::FolderEntry& entry) {
            struct stat info { };
            unsigned char type = entry.type;
            if (type == DT_UNKNOWN) {
                if (::fstatat(entry.folder, entry.name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    return;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
            }
            if (type == DT_DIR) {
                folders.push_back(fmt::format("{}/{}", folder, entry.name));
                return;
            }
            // Links are followed to what they name; a link to a folder is neither entered nor counted.
            if (::fstatat(entry.folder, entry.name, &info, 0) != 0 || S_ISDIR(info.st_mode))
                return;
            total += static_cast<std::uint64_t>(info.st_size);
        });
    }
    return total;
}

core::Result<std::uint64_t> system_get_storage_size(core::AppContext& app)
{
    auto root = TRY(settings::storage_root(app));
    return storage_size_of(root);
}

} // namespace zorva::system
