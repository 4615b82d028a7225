/*
 * Turns /proc/stat and /proc/meminfo into processor times and memory figures. The read_ functions
 * fetch the text and pass it to the matching parser, which splits it into lines and words and
 * gives nullopt when the needed line is missing or malformed. Processor times are counters that
 * grow from boot, so a load figure takes two readings, passed in order to cpu_percent_between.
 */
#include "platform/system_info.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zorva::platform {

namespace {

    std::optional<std::string> read_small_file(const char* path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        // Files in /proc report a size of zero, so the text is read to its end instead of by size.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Runs of blanks count as one separator, and empty words are not produced. The words are views
    // into `line`, so they are valid only as long as its text is.
    std::vector<std::string_view> split_words(std::string_view line)
    {
        std::vector<std::string_view> words;
        std::size_t index = 0;
        while (index < line.size()) {
            while (index < line.size() && (line[index] == ' ' || line[index] == '\t'))
                ++index;
            std::size_t start = index;
            while (index < line.size() && line[index] != ' ' && line[index] != '\t')
                ++index;
            if (index > start)
                words.push_back(line.substr(start, index - start));
        }
        return words;
    }

    std::optional<std::uint64_t> to_number(std::string_view word)
    {
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        // The whole word must be digits: "12x" stops early and is refused.
        if (error != std::errc() || end != word.data() + word.size())
            return std::nullopt;
        return value;
    }

    // A newline at the very end does not produce an extra empty line. The visitor cannot stop the
    // walk; its return ends only the current line.
    template<typename Visit>
    void for_each_line(std::string_view text, Visit visit)
    {
        while (!text.empty()) {
            auto end = text.find('\n');
            visit(text.substr(0, end));
            if (end == std::string_view::npos)
                break;
            text.remove_prefix(end + 1);
        }
    }

} // namespace

std::optional<CpuTimes> parse_proc_stat(std::string_view text)
{
    std::optional<CpuTimes> times;
    for_each_line(text, [&](std::string_view line) {
        if (times)
            return;
        auto words = split_words(line);
        // Comparing the whole word leaves out the per-processor lines "cpu0", "cpu1" and so on, so
        // the figures cover the machine.
        if (words.empty() || words[0] != "cpu")
            return;
        // user nice system idle iowait irq softirq steal; guest time is already part of user.
        if (words.size() < 5)
            return;
        // Columns the line does not have stay zero, and columns after the eighth are dropped so
        // that guest time is not counted twice.
        std::uint64_t values[8] = {};
        std::size_t count = std::min<std::size_t>(words.size() - 1, 8);
        for (std::size_t i = 0; i < count; ++i) {
            auto value = to_number(words[i + 1]);
            if (!value)
                return;
            values[i] = *value;
        }
        CpuTimes result;
        // Waiting for a disk counts as idle. "cpu 100 0 50 800 50 0 0 0" gives idle 850 and total
        // 1000.
        result.idle = values[3] + values[4];
        for (auto value : values)
            result.total += value;
        times = result;
    });
    return times;
}

std::optional<MemoryFigures> parse_proc_meminfo(std::string_view text)
{
    std::optional<std::uint64_t> total, available, free, buffers, cached;
    for_each_line(text, [&](std::string_view line) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        auto name = line.substr(0, colon);
        auto words = split_words(line.substr(colon + 1));
        if (words.empty())
            return;
        auto value = to_number(words[0]);
        if (!value)
            return;
        // The kernel writes "kB" and means KiB.
        std::uint64_t bytes = *value * 1024;
        if (name == "MemTotal")
            total = bytes;
        else if (name == "MemAvailable")
            available = bytes;
        else if (name == "MemFree")
            free = bytes;
        else if (name == "Buffers")
            buffers = bytes;
        else if (name == "Cached")
            cached = bytes;
    });
    if (!total)
        return std::nullopt;
    // Without MemAvailable the sum of the other three serves as an estimate: 1000 free, 200
    // buffers and 2300 cached make 3500.
    std::uint64_t usable = available ? *available : free.value_or(0) + buffers.value_or(0) + cached.value_or(0);
    // The cap keeps the second figure from exceeding the first, so subtracting it from the total
    // cannot wrap around.
    return MemoryFigures { *total, std::min(usable, *total) };
}

float cpu_percent_between(const CpuTimes& earlier, const CpuTimes& later)
{
    // The counters are unsigned, so a later reading that is smaller would wrap; an equal one would
    // divide by zero.
    if (later.total <= earlier.total)
        return 0.0F;
    double total = static_cast<double>(later.total - earlier.total);
    // An idle counter that went backwards counts as no idle time, and idle growth beyond the total
    // gives zero below, so the result stays within 0 to 100. Total 1000 to 1200 with idle 850 to
    // 950 gives 100 busy of 200, or 50.
    double idle = later.idle >= earlier.idle ? static_cast<double>(later.idle - earlier.idle) : 0.0;
    double busy = total > idle ? total - idle : 0.0;
    return static_cast<float>(busy / total * 100.0);
}

std::optional<CpuTimes> read_cpu_times()
{
    auto text = read_small_file("/proc/stat");
    if (!text)
        return std::nullopt;
    return parse_proc_stat(*text);
}

std::optional<MemoryFigures> read_memory_figures()
{
    auto text = read_small_file("/proc/meminfo");
    if (!text)
        return std::nullopt;
    return parse_proc_meminfo(*text);
}

} // namespace zorva::platform
