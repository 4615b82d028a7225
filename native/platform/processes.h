#pragma once

// The machine's processes as the system lists them: who started whom, in which process group, and
// which signals each ignores. Read afresh on every call.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zorva::platform {

struct ProcessLink {
    int pid = 0;
    int parent = 0;
    int group = 0; // the process group
};

// The parent and group from the text of /proc/<pid>/stat, whose second field (the program's name,
// in parentheses) may itself hold spaces and parentheses; nullopt when it has not that form.
std::optional<ProcessLink> parse_process_link(int pid, std::string_view stat_text);
// The ignored signals ("SigIgn:", a mask in hex, bit n-1 for signal n) from the text of
// /proc/<pid>/status; nullopt without that line.
std::optional<std::uint64_t> parse_ignored_signals(std::string_view status_text);

// One process; nullopt when it is gone or cannot be read. Any thread.
std::optional<ProcessLink> read_process_link(int pid);
// Every process there is; one that ends while the list is read is left out. Any thread.
std::vector<ProcessLink> list_process_links();
// Whether the process ignores `signal`; false when it is gone or cannot be read. Any thread.
bool ignores_signal(int pid, int signal);

} // namespace zorva::platform
