#include "platform/processes.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace zorva::platform {

namespace {

std::optional<std::string> read_small_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string proc_file(int pid, const char* name)
{
    return "/proc/" + std::to_string(pid) + "/" + name;
}

} // namespace

std::optional<ProcessLink> parse_process_link(int pid, std::string_view stat_text)
{
    // The name may hold ")" itself: it ends at the last one.
    auto name_end = stat_text.rfind(')');
    if (name_end == std::string_view::npos)
        return std::nullopt;
    // After the name: the state, then the parent and the group.
    std::string_view rest = stat_text.substr(name_end + 1);
    int fields[2] = { 0, 0 };
    std::size_t at = 0;
    for (int index = -1; index < 2; ++index) {
        while (at < rest.size() && rest[at] == ' ')
            ++at;
        auto end = rest.find(' ', at);
        if (end == std::string_view::npos || end == at)
            return std::nullopt;
        if (index >= 0) {
            auto [stop, error] = std::from_chars(rest.data() + at, rest.data() + end, fields[index]);
            if (error != std::errc() || stop != rest.data() + end)
                return std::nullopt;
        }
        at = end;
    }
    return ProcessLink { pid, fields[0], fields[1] };
}

std::optional<std::uint64_t> parse_ignored_signals(std::string_view status_text)
{
    while (!status_text.empty()) {
        auto end = status_text.find('\n');
        std::string_view line = status_text.substr(0, end);
        if (line.starts_with("SigIgn:")) {
            line.remove_prefix(7);
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
                line.remove_suffix(1);
            std::uint64_t mask = 0;
            auto [stop, error] = std::from_chars(line.data(), line.data() + line.size(), mask, 16);
            if (line.empty() || error != std::errc() || stop != line.data() + line.size())
                return std::nullopt;
            return mask;
        }
        if (end == std::string_view::npos)
            break;
        status_text.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<ProcessLink> read_process_link(int pid)
{
    auto text = read_small_file(proc_file(pid, "stat"));
    if (!text)
        return std::nullopt;
    return parse_process_link(pid, *text);
}

std::vector<ProcessLink> list_process_links()
{
    std::vector<ProcessLink> links;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const auto name = entry->path().filename().string();
        int pid = 0;
        auto [stop, failed] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (failed != std::errc() || stop != name.data() + name.size())
            continue;
        if (auto link = read_process_link(pid))
            links.push_back(*link);
    }
    return links;
}

bool ignores_signal(int pid, int signal)
{
    if (signal < 1 || signal > 64)
        return false;
    auto text = read_small_file(proc_file(pid, "status"));
    if (!text)
        return false;
    auto mask = parse_ignored_signals(*text);
    return mask && (*mask & (std::uint64_t(1) << (signal - 1))) != 0;
}

} // namespace zorva::platform
