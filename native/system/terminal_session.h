#pragma once

// The page's one interactive shell session: started in a working folder, fed lines, interrupted,
// stopped. Its standard output reaches the pages as the event "terminal-output": what arrives
// within a few milliseconds goes as one event, so a program that writes many small pieces does not
// flood them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.h"
#include "core/process.h"
#include "core/result.h"

namespace zorva::system {

inline constexpr std::string_view kTerminalOutputEvent = "terminal-output";
inline constexpr std::string_view kLockPoisonedText = "terminal state lock poisoned";
inline constexpr std::string_view kNoSessionText = "No active terminal session. Open the terminal first.";
inline constexpr std::string_view kNoWorkingFolderText = "Could not resolve a valid working directory for the terminal.";

// A mutex that stays marked once an exception left a section that held it, so that later callers
// see "terminal state lock poisoned" instead of a half-changed slot.
class PoisonMutex {
public:
    class Guard {
    public:
        explicit Guard(PoisonMutex& owner);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        PoisonMutex& m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions;
    };
    // The guard, or the poisoned text when the mark is set (nothing is held then).
    core::Result<std::unique_ptr<Guard>> lock();
    bool is_poisoned() const { return m_poisoned.load(); }
    void poison() { m_poisoned = true; }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_poisoned { false };
};

// Where the reader threads deliver output. The state cuts it off when it is destroyed, so that a
// reader still blocked on a pipe never reaches an application context that is gone.
class TerminalOutputTarget {
public:
    explicit TerminalOutputTarget(core::AppContext* app)
        : m_app(app)
    {
    }
    // Any thread.
    void emit(std::string text);
    // Waits at most `timeout` until the pages have run their listeners with every text sent;
    // answers whether they have (also once cut off).
    bool wait_taken(std::chrono::nanoseconds timeout);
    void disconnect();

private:
    struct Unanswered {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t count = 0;
    };
    std::mutex m_mutex;
    core::AppContext* m_app;
    std::shared_ptr<Unanswered> m_unanswered = std::make_shared<Unanswered>();
};

// The running shell and the write end of its input. The read end belongs to the reader thread
// (which shares the process record to read from it, never to change the state).
struct RunningSession {
    std::shared_ptr<core::ChildProcess> child;
    bool is_powershell = false;
};

// The application's one managed state: the session slot and the folder slot, each behind its own
// lock, taken in that order wherever both are held. Commands reach it through
// app.service<TerminalSessionState>(); the main loop provides it (provide_system_state).
class TerminalSessionState {
public:
    explicit TerminalSessionState(core::AppContext& app);
    // Stops a shell that still runs, since its reader would otherwise wait on it for ever.
    ~TerminalSessionState();
    TerminalSessionState(const TerminalSessionState&) = delete;
    TerminalSessionState& operator=(const TerminalSessionState&) = delete;

    PoisonMutex session_lock;
    std::optional<RunningSession> session; // guarded by session_lock
    PoisonMutex folder_lock;
    std::optional<std::filesystem::path> folder; // guarded by folder_lock

    const std::shared_ptr<TerminalOutputTarget>& output() const { return m_output; }

private:
    std::shared_ptr<TerminalOutputTarget> m_output;
};

// How the reader gathers output into events: from the first byte, whatever else arrives within
// the gathering time, and for as long as the pages are still busy with the last event, up to the
// size bound (a character cut at the bound goes whole with the next). A full event waits for the
// pages, and so does the program writing, its pipe full, but no longer than the page wait: a page
// that never answers slows the output down without stopping it.
struct TerminalGathering {
    std::chrono::nanoseconds gather_time = std::chrono::milliseconds(4);
    std::size_t max_bytes = 256 * 1024;
    std::chrono::nanoseconds page_wait = std::chrono::seconds(1);
};

// Where the reader takes output from: `read` blocks for up to that many bytes ("" at the end of the
// stream); `wait` answers whether a read would not block before the time passes.
struct TerminalOutputSource {
    std::function<core::Result<std::string>(std::size_t max_bytes)> read;
    std::function<core::Result<bool>(std::chrono::nanoseconds timeout)> wait;
};

// Where it sends it: `emit` hands on one text; `wait_taken` waits at most that long until the pages
// have taken in what was sent and answers whether they have.
struct TerminalOutputSink {
    std::function<void(std::string)> emit;
    std::function<bool(std::chrono::nanoseconds timeout)> wait_taken;
};

// The reader thread's body: the source's bytes, in order and every one of them, as UTF-8 texts
// (invalid bytes as U+FFFD), until the stream ends or a read fails.
void forward_terminal_output(
    const TerminalOutputSource& source, const TerminalOutputSink& sink, const TerminalGathering& gathering = {});

// The shell program and its arguments: `pwsh` with the Windows flags when it is on PATH, otherwise
// an interactive bash without start-up files that writes its prompt to standard output.
struct ShellCommand {
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> environment;
    bool is_powershell = false;
};
ShellCommand terminal_shell_command();

// The bytes sent for a line: PowerShell gets "\r\n" appended unless the line already ends in "\n";
// other shells get exactly one "\n" at the end ("\r\n" or nothing becomes "\n").
std::string terminal_line_bytes(std::string_view line, bool is_powershell);

// The programs the shell runs in the foreground, which a terminal's Ctrl+C reaches: the shell's
// descendants still in its process group (the shell reads from a pipe, so it has no job control and
// its programs stay in its group; one that left it with setsid is not one of them), less those that
// ignore SIGINT, as the shell starts its background jobs. Asked of the system's process list
// (platform/processes.h); empty once it is gone.
std::vector<int> terminal_running_programs(int shell_pid);

// The commands' bodies. Main loop only.
core::Result<void> terminal_session_start(core::AppContext& app, std::optional<std::string> product_path);
core::Result<void> terminal_session_write(core::AppContext& app, std::string line);
// Ctrl+C: SIGINT to the session's process group (the shell leads one of its own), which reaches the
// running programs and the shell, which drops the rest of the command line and writes a fresh prompt.
// A program that catches SIGINT, was waiting on the terminal's input and, having taken it, waits on
// it again is sent it once more (python loses the first one while it waits for its program). A shell that
// runs nothing is sent an empty line for that prompt instead, since a signal that came while it read would
// cost it the next line.
core::Result<void> terminal_session_interrupt(core::AppContext& app);
core::Result<void> terminal_session_kill(core::AppContext& app);

// Ends the shell and everything still in its group.
core::Result<void> kill_session(TerminalSessionState& state);

} // namespace zorva::system
