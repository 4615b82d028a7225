#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace zorva::core {

// How to start a child. Streams that are not piped are inherited from this process.
struct ProcessOptions {
    // The program, then its arguments, each reaching the program as one argument (no shell).
    // A bare name (no "/") is looked up on PATH (the child's PATH when extra_env sets one).
    std::vector<std::string> argv;
    std::optional<std::filesystem::path> working_directory;
    bool pipe_stdin = false;
    bool pipe_stdout = false;
    bool pipe_stderr = false;
    // The child's standard error goes where its standard output goes (the same pipe when piped).
    bool merge_stderr = false;
    // Streams that are neither piped nor inherited but put on the null device (a program left
    // running, such as a browser, must not hold our streams).
    bool null_stdin = false;
    bool null_stdout = false;
    bool null_stderr = false;
    // The child leads a session and process group of its own (both numbered by its pid), so that
    // what is sent to ours, such as Ctrl+C in the terminal that started us, passes it and its own
    // children by; and it is hung up (SIGHUP) when the thread that started it ends, the process's
    // end included (a SIGKILL or a crash too), which a shell passes on to its jobs.
    bool new_session = false;
    // Set or replace these variables in the child's copy of our environment.
    std::vector<std::pair<std::string, std::string>> extra_env;
};

struct ExitStatus {
    std::optional<int> code; // the exit code, when the child exited
    std::optional<int> signal; // the signal that ended it, otherwise
    bool success() const { return code == 0; }
};

struct ProcessOutput {
    ExitStatus status;
    std::string stdout_text; // the bytes as written, not checked for UTF-8
    std::string stderr_text;
    bool timed_out = false; // the time limit passed and the child was killed
};

// A started child and the parent's ends of its pipes. Destroying it closes the pipes and kills and
// reaps a child that is still running, so that no process or zombie outlives its owner by accident;
// call detach() to let a child run on (an editor, a browser).
//
// Threads: one thread may block in read_stdout while another writes, kills or waits.
class ChildProcess {
public:
    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ~ChildProcess();

    int pid() const;

    // Fails with the OS error ("Broken pipe (os error 32)" once the child closed its input), or when
    // standard input is not piped or was closed.
    Result<void> write_stdin(std::string_view bytes);
    void close_stdin();
    // Blocks until some output is there and answers up to `max_bytes` of it; "" at the end of the
    // stream.
    Result<std::string> read_stdout(std::size_t max_bytes);
    // Waits at most `timeout` for output: true once a read would not block (bytes, or the end of
    // the stream), false when the time passed first.
    Result<bool> wait_for_stdout(std::chrono::nanoseconds timeout);

    // nullopt while the child runs.
    Result<std::optional<ExitStatus>> try_wait();
    Result<ExitStatus> wait();
    // SIGKILL; nothing happens for a child that has already been reaped.
    Result<void> kill();
    // `signal` to the process group the child leads (one started with new_session), so that what it
    // started goes too; nothing happens once the child has been reaped, when its number may be
    // another's.
    Result<void> signal_group(int signal);

    // Gives up ownership: the pipes are closed and the child is reaped in the background when it ends.
    void detach();

    struct Impl;

private:
    explicit ChildProcess(std::unique_ptr<Impl> impl);
    friend Result<ChildProcess> start_process(ProcessOptions options);
    friend Result<ProcessOutput> run_process(
        std::vector<std::string> argv, std::chrono::milliseconds time_limit);
    std::unique_ptr<Impl> m_impl;
};

// The child starts with every signal at its default disposition and none blocked, whatever this
// process ignores or blocks (but the C library's own two, which its spawn leaves ignored). Fails with "program not found" for a program that is not there (a bare
// name missing from PATH), otherwise with the OS error of the failed start.
Result<ChildProcess> start_process(ProcessOptions options);

// Runs a helper program to its end, with standard input closed, collecting both outputs. When the
// time limit passes first, the child is killed and what it wrote so far is answered.
Result<ProcessOutput> run_process(std::vector<std::string> argv, std::chrono::milliseconds time_limit);

// Makes writes to a closed pipe fail with EPIPE instead of killing the process. The application
// calls this once at start, before any thread starts.
void ignore_sigpipe();

} // namespace zorva::core
