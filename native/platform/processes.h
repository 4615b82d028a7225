#pragma once

// The machine's processes as the system lists them: who started whom, in which process group,
// which signals each ignores, catches or has waiting, and what a sleeping one waits in. Read afresh
// on every call.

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

// The mask of one signal line of /proc/<pid>/status ("SigIgn", "SigCgt", "SigPnd", "ShdPnd": hex,
// bit n-1 for signal n); nullopt without that line.
std::optional<std::uint64_t> parse_signal_mask(std::string_view status_text, std::string_view name);

// A sleeping process's system call from the text of /proc/<pid>/syscall: its number and first
// argument. nullopt for "running" (not asleep), for a process asleep outside any call ("-1 ..."),
// and for text of another form.
struct SystemCall {
    long number = 0;
    std::uint64_t first_argument = 0;
};
std::optional<SystemCall> parse_system_call(std::string_view syscall_text);

// One process; nullopt when it is gone or cannot be read. Any thread.
std::optional<ProcessLink> read_process_link(int pid);
// Every process there is; one that ends while the list is read is left out. Any thread.
std::vector<ProcessLink> list_process_links();
// Whether the process ignores `signal`; false when it is gone or cannot be read. Any thread.
bool ignores_signal(int pid, int signal);
// Whether the process has a handler of its own for `signal`; false when it is gone or cannot be
// read. Any thread.
bool catches_signal(int pid, int signal);
// Whether `signal` was sent to the process and it has not taken it yet; false when it is gone or
// cannot be read. Any thread.
bool has_pending_signal(int pid, int signal);
// Whether the process is asleep reading its descriptor `fd`; false when it runs, waits in anything
// else, is gone, or its calls cannot be read (another user's). Any thread.
bool is_waiting_to_read(int pid, int fd);
// Whether the descriptor `fd` of both processes is the same open file or pipe; false when either
// cannot be read. Any thread.
bool shares_descriptor(int pid, int other, int fd);

} // namespace zorva::platform
