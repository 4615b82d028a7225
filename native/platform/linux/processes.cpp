/*
 * Answers questions about other processes from what the kernel shows under /proc: their parent and
 * group, the signals they ignore, catch or have pending, the call they sleep in and the files they
 * hold open. The parse_ functions work on text alone; the other public functions read the file for
 * a pid and hand it to a parser, except shares_descriptor, which compares stat results. Trouble
 * comes back as nullopt, false or a left-out entry, so false can also mean that the process is
 * gone or its file cannot be read.
 */
#include "platform/processes.h"

#include <charconv>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <sys/syscall.h>

#include "core/files.h"

namespace zorva::platform {

namespace {

// A process that ends while its file is read fails the read (ESRCH): that is nullopt too, never an
// exception, since a watching thread calls this.
std::optional<std::string> read_small_file(const std::string& path)
{
    auto bytes = core::read_file_bytes(path);
    if (!bytes.ok())
        return std::nullopt;
    return bytes.take_value();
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
    // Index -1 steps over the state letter without storing it; 0 and 1 fill the parent and the
    // group. For "7 (a) b) S 1 7 7" the rest is " S 1 7 7", which gives parent 1 and group 7.
    for (int index = -1; index < 2; ++index) {
        while (at < rest.size() && rest[at] == ' ')
            ++at;
        auto end = rest.find(' ', at);
        // A field must be followed by a space, so text cut off inside a number is rejected instead
        // of being read as a shorter number.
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

// Finds the line that starts with the name and a colon and reads its value as hexadecimal. The
// first such line decides: if its value is malformed the result is nullopt, and no later line is
// tried.
std::optional<std::uint64_t> parse_signal_mask(std::string_view status_text, std::string_view name)
{
    while (!status_text.empty()) {
        auto end = status_text.find('\n');
        std::string_view line = status_text.substr(0, end);
        // The colon has to follow at once, so a longer field name that merely begins with `name`
        // does not match.
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
            line.remove_prefix(name.size() + 1);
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

std::optional<std::uint64_t> parse_ignored_signals(std::string_view status_text)
{
    return parse_signal_mask(status_text, "SigIgn");
}

std::optional<SystemCall> parse_system_call(std::string_view syscall_text)
{
    // "<number> 0x<argument> ..." for a process asleep in a call.
    auto first_space = syscall_text.find(' ');
    if (first_space == std::string_view::npos)
        return std::nullopt;
    SystemCall call;
    auto number_text = syscall_text.substr(0, first_space);
    auto [number_stop, number_error]
        = std::from_chars(number_text.data(), number_text.data() + number_text.size(), call.number);
    // A process that is not in a system call shows "running" or the number -1. The first has no
    // space and ended above; the second ends here.
    if (number_error != std::errc() || number_stop != number_text.data() + number_text.size()
        || call.number < 0)
        return std::nullopt;
    auto rest = syscall_text.substr(first_space + 1);
    if (!rest.starts_with("0x"))
        return std::nullopt;
    // from_chars does not accept a 0x prefix in base 16, so it has to come off first.
    rest.remove_prefix(2);
    auto argument_end = rest.find_first_of(" \n");
    auto argument_text = rest.substr(0, argument_end);
    auto [stop, error] = std::from_chars(
        argument_text.data(), argument_text.data() + argument_text.size(), call.first_argument, 16);
    if (argument_text.empty() || error != std::errc() || stop != argument_text.data() + argument_text.size())
        return std::nullopt;
    return call;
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
    // An error while opening or stepping through /proc ends the loop, and the links gathered so
    // far are returned.
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const auto name = entry->path().filename().string();
        int pid = 0;
        auto [stop, failed] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // Entries such as "self" are not processes of their own; a name has to be a number to its
        // last character.
        if (failed != std::errc() || stop != name.data() + name.size())
            continue;
        // A process can end between the listing and this read, and is then left out.
        if (auto link = read_process_link(pid))
            links.push_back(*link);
    }
    return links;
}

namespace {

// True when the signal's bit is set in at least one of the named masks, which are taken from a
// single read of the file. Signal n is bit n - 1, so 15 tests 1 << 14, or 0x4000.
bool has_signal(int pid, int signal, std::initializer_list<std::string_view> masks)
{
    // Outside this range the shift below would be undefined for a 64-bit value.
    if (signal < 1 || signal > 64)
        return false;
    auto text = read_small_file(proc_file(pid, "status"));
    if (!text)
        return false;
    for (auto name : masks) {
        auto mask = parse_signal_mask(*text, name);
        if (mask && (*mask & (std::uint64_t(1) << (signal - 1))) != 0)
            return true;
    }
    return false;
}

} // namespace

bool ignores_signal(int pid, int signal)
{
    return has_signal(pid, signal, { "SigIgn" });
}

bool catches_signal(int pid, int signal)
{
    return has_signal(pid, signal, { "SigCgt" });
}

bool has_pending_signal(int pid, int signal)
{
    // A signal can be pending for a single thread (SigPnd) or for the process as a whole (ShdPnd),
    // so either one counts.
    return has_signal(pid, signal, { "SigPnd", "ShdPnd" });
}

bool is_waiting_to_read(int pid, int fd)
{
    auto text = read_small_file(proc_file(pid, "syscall"));
    if (!text)
        return false;
    auto call = parse_system_call(*text);
    // On x86-64, where read is call 0, "0 0x3 ..." is true for fd 3. Sleeping in another call,
    // such as poll, gives false.
    return call && call->number == SYS_read && call->first_argument == static_cast<std::uint64_t>(fd);
}

bool shares_descriptor(int pid, int other, int fd)
{
    auto path
        = [fd](int process) { return "/proc/" + std::to_string(process) + "/fd/" + std::to_string(fd); };
    struct stat one { };
    struct stat two { };
    // stat follows the link to the open file itself, so equal device and inode numbers are also
    // found when each process opened the file on its own.
    if (::stat(path(pid).c_str(), &one) != 0 || ::stat(path(other).c_str(), &two) != 0)
        return false;
    return one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

} // namespace zorva::platform
