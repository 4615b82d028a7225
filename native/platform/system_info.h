#pragma once

// Processor and memory figures of the machine.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zorva::platform {

// Processor time counters summed over all processors, in clock ticks.
struct CpuTimes {
    std::uint64_t idle = 0; // idle and waiting for input or output
    std::uint64_t total = 0;
};

struct MemoryFigures {
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;
};

// The aggregate "cpu" line of /proc/stat; nullopt when it is missing or malformed.
std::optional<CpuTimes> parse_proc_stat(std::string_view text);
// MemTotal and MemAvailable of /proc/meminfo (kB); without MemAvailable (old kernels) the free,
// buffer and page-cache figures stand in. nullopt without MemTotal.
std::optional<MemoryFigures> parse_proc_meminfo(std::string_view text);

// Busy share of the interval between two samples, in percent (0 when no time passed).
float cpu_percent_between(const CpuTimes& earlier, const CpuTimes& later);

// Read afresh on each call; nullopt when the file cannot be read. Any thread.
std::optional<CpuTimes> read_cpu_times();
std::optional<MemoryFigures> read_memory_figures();

} // namespace zorva::platform
