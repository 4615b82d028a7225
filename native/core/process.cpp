#include "core/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <vector>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/descriptor.h"
#include "core/io_error.h"

extern char** environ;

namespace zorva::core {

namespace {

constexpr std::string_view kProgramNotFound = "program not found";

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

Result<void> open_pipe(Pipe& pipe)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return os_error(errno);
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    return success();
}

bool is_executable_file(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first executable regular file called `name` in the folders of `search_path`. An empty
// entry means the current folder, as execvp reads it.
std::optional<std::string> find_on_path(const std::string& name, std::string_view search_path)
{
    std::size_t start = 0;
    for (;;) {
        std::size_t end = search_path.find(':', start);
        std::string_view folder
            = search_path.substr(start, end == std::string_view::npos ? end : end - start);
        std::filesystem::path candidate
            = std::filesystem::path(folder.empty() ? "." : std::string(folder)) / name;
        std::error_code error;
        // The working folder may change before exec, so a relative entry is taken from ours now.
        auto absolute = std::filesystem::absolute(candidate, error);
        if (!error && is_executable_file(absolute.string()))
            return absolute.string();
        if (end == std::string_view::npos)
            return std::nullopt;
        start = end + 1;
    }
}

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra)
{
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view variable(*entry);
        bool replaced = false;
        for (const auto& [name, value] : extra)
            replaced = replaced
                || (variable.size() > name.size() && variable.starts_with(name)
                    && variable[name.size()] == '=');
        if (!replaced)
            variables.emplace_back(variable);
    }
    for (const auto& [name, value] : extra)
        variables.push_back(name + "=" + value);
    return variables;
}

std::string_view path_variable(const std::vector<std::string>& environment)
{
    for (const auto& variable : environment)
        if (variable.starts_with("PATH="))
            return std::string_view(variable).substr(5);
    return "/usr/local/bin:/usr/bin:/bin";
}

ExitStatus decode_status(int status)
{
    ExitStatus exit;
    if (WIFEXITED(status))
        exit.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exit.signal = WTERMSIG(status);
    return exit;
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Reaps the children that were let run on: one thread waits on all of them at once through their
// pid descriptors, so no thread is kept per child only to wait.
class Reaper {
public:
    static Reaper& instance()
    {
        // Never destroyed: a child may end while the process itself is ending.
        static Reaper* reaper = new Reaper();
        return *reaper;
    }

    void add(pid_t pid)
    {
        int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (descriptor < 0 || m_wake < 0) {
            // A kernel without pid descriptors: this child gets a waiting thread of its own.
            if (descriptor >= 0)
                ::close(descriptor);
            std::thread([pid] { reap(pid); }).detach();
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_added.emplace_back(pid, descriptor);
        }
        std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }

private:
    Reaper()
        : m_wake(::eventfd(0, EFD_CLOEXEC))
    {
        if (m_wake >= 0)
            std::thread([this] { run(); }).detach();
    }

    static void reap(pid_t pid)
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }

    void run()
    {
        std::vector<std::pair<pid_t, int>> children;
        std::vector<pollfd> descriptors;
        for (;;) {
            descriptors.assign(1, pollfd { m_wake, POLLIN, 0 });
            for (const auto& [pid, descriptor] : children)
                descriptors.push_back(pollfd { descriptor, POLLIN, 0 });
            if (::poll(descriptors.data(), descriptors.size(), -1) < 0)
                continue; // EINTR
            if (descriptors[0].revents) {
                std::uint64_t count = 0;
                (void)!::read(m_wake, &count, sizeof count);
                std::lock_guard lock(m_mutex);
                children.insert(children.end(), m_added.begin(), m_added.end());
                m_added.clear();
            }
            // A readable pid descriptor means that child has ended.
            for (std::size_t k = 1; k < descriptors.size(); ++k) {
                if (!descriptors[k].revents)
                    continue;
                auto ended = std::find_if(children.begin(), children.end(),
                    [&](const auto& child) { return child.second == descriptors[k].fd; });
                reap(ended->first);
                ::close(ended->second);
                children.erase(ended);
            }
        }
    }

    int m_wake;
    std::mutex m_mutex;
    std::vector<std::pair<pid_t, int>> m_added;
};

} // namespace

struct ChildProcess::Impl {
    pid_t pid = -1;
    std::mutex stdin_mutex;
    FileDescriptor stdin_fd;
    FileDescriptor stdout_fd;
    FileDescriptor stderr_fd;

    // Reaping and signalling are serialised so that kill() never reaches a recycled pid.
    std::mutex state_mutex;
    bool reaped = false;
    ExitStatus status;

    void record(int raw_status)
    {
        reaped = true;
        status = decode_status(raw_status);
    }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        ChildProcess discarded(std::move(*this));
        m_impl = std::move(other.m_impl);
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    if (!m_impl)
        return;
    close_stdin();
    m_impl->stdout_fd.reset();
    m_impl->stderr_fd.reset();
    if (!m_impl->reaped) {
        (void)kill();
        (void)wait();
    }
}

int ChildProcess::pid() const
{
    return m_impl->pid;
}

Result<void> ChildProcess::write_stdin(std::string_view bytes)
{
    std::lock_guard lock(m_impl->stdin_mutex);
    if (!m_impl->stdin_fd.is_open())
        return os_error(EBADF);
    return write_all(m_impl->stdin_fd.get(), bytes);
}

void ChildProcess::close_stdin()
{
    std::lock_guard lock(m_impl->stdin_mutex);
    m_impl->stdin_fd.reset();
}

Result<std::string> ChildProcess::read_stdout(std::size_t max_bytes)
{
    if (!m_impl->stdout_fd.is_open())
        return os_error(EBADF);
    std::string buffer(std::max<std::size_t>(max_bytes, 1), '\0');
    for (;;) {
        ssize_t count = ::read(m_impl->stdout_fd.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return os_error(errno);
        }
        buffer.resize(static_cast<std::size_t>(count));
        return buffer;
    }
}

Result<bool> ChildProcess::wait_for_stdout(std::chrono::nanoseconds timeout)
{
    if (!m_impl->stdout_fd.is_open())
        return os_error(EBADF);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::max(std::chrono::nanoseconds(0), deadline - std::chrono::steady_clock::now());
        timespec wait { static_cast<time_t>(left.count() / 1'000'000'000), static_cast<long>(left.count() % 1'000'000'000) };
        pollfd entry { m_impl->stdout_fd.get(), POLLIN, 0 };
        int ready = ::ppoll(&entry, 1, &wait, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return os_error(errno);
        }
        // POLLHUP or POLLERR: the next read answers the end or the error without blocking.
        return ready > 0;
    }
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait()
{
    std::lock_guard lock(m_impl->state_mutex);
    if (m_impl->reaped)
        return std::optional<ExitStatus>(m_impl->status);
    int raw_status = 0;
    pid_t result;
    do
        result = ::waitpid(m_impl->pid, &raw_status, WNOHANG);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return os_error(errno);
    if (result == 0)
        return std::optional<ExitStatus>();
    m_impl->record(raw_status);
    return std::optional<ExitStatus>(m_impl->status);
}

Result<ExitStatus> ChildProcess::wait()
{
    {
        std::lock_guard lock(m_impl->state_mutex);
        if (m_impl->reaped)
            return m_impl->status;
    }
    // Wait for the end without reaping, so that the pid stays ours while kill() may run.
    siginfo_t info {};
    int waited;
    do
        waited = ::waitid(P_PID, static_cast<id_t>(m_impl->pid), &info, WEXITED | WNOWAIT);
    while (waited < 0 && errno == EINTR);
    std::lock_guard lock(m_impl->state_mutex);
    if (m_impl->reaped)
        return m_impl->status;
    if (waited < 0)
        return os_error(errno);
    int raw_status = 0;
    pid_t result;
    do
        result = ::waitpid(m_impl->pid, &raw_status, 0);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return os_error(errno);
    m_impl->record(raw_status);
    return m_impl->status;
}

Result<void> ChildProcess::kill()
{
    std::lock_guard lock(m_impl->state_mutex);
    if (m_impl->reaped)
        return success();
    if (::kill(m_impl->pid, SIGKILL) != 0)
        return os_error(errno);
    return success();
}

Result<void> ChildProcess::signal_group(int signal)
{
    std::lock_guard lock(m_impl->state_mutex);
    if (m_impl->reaped)
        return success();
    if (::kill(-m_impl->pid, signal) != 0)
        return os_error(errno);
    return success();
}

void ChildProcess::detach()
{
    if (!m_impl)
        return;
    close_stdin();
    m_impl->stdout_fd.reset();
    m_impl->stderr_fd.reset();
    if (!m_impl->reaped)
        Reaper::instance().add(m_impl->pid);
    m_impl.reset();
}

namespace {

// Where the child's standard streams come from: a descriptor of ours to put there, or -1 to leave
// the one it inherits; standard error may instead go where standard output goes.
struct ChildStreams {
    int input = -1;
    int output = -1;
    int errors = -1;
    bool errors_to_output = false;
};

// The child of a session of its own, started by fork and exec: posix_spawn cannot ask the kernel to
// hang the child up when we end (PR_SET_PDEATHSIG), so that it does not outlive us however we end,
// a SIGKILL or a crash included (an interactive shell passes the hang-up on to its jobs).
// Between fork and exec the child makes only async-signal-safe calls, as a threaded parent requires.
// The hang-up follows the end of the thread that calls this, which for the terminal is the main loop.
Result<pid_t> spawn_session_leader(const std::string& program, char* const* arguments, char* const* environment,
    const ChildStreams& streams, const char* working_directory)
{
    Pipe report;
    TRY(open_pipe(report));
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0)
        return os_error(errno);
    if (pid == 0) {
        auto fail = [&report]() {
            int code = errno;
            (void)!::write(report.write.get(), &code, sizeof code);
            ::_exit(127);
        };
        if (::setsid() < 0 || ::prctl(PR_SET_PDEATHSIG, SIGHUP) != 0)
            fail();
        // We ended before the request took hold: nothing would hang the child up now.
        if (::getppid() != parent)
            ::_exit(129);
        const int targets[2] = { STDIN_FILENO, STDOUT_FILENO };
        const int sources[2] = { streams.input, streams.output };
        for (int k = 0; k < 2; ++k)
            if (sources[k] >= 0 && ::dup2(sources[k], targets[k]) < 0)
                fail();
        if (streams.errors_to_output ? ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0
                                     : streams.errors >= 0 && ::dup2(streams.errors, STDERR_FILENO) < 0)
            fail();
        if (working_directory && ::chdir(working_directory) != 0)
            fail();
        // Every signal at its default and none blocked, as posix_spawn's other children start
        // (the C library refuses its own two, which stay as they are).
        struct sigaction standard { };
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        for (int signal = 1; signal < NSIG; ++signal)
            if (signal != SIGKILL && signal != SIGSTOP)
                (void)::sigaction(signal, &standard, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program.c_str(), arguments, environment);
        fail();
    }
    report.write.reset();
    int code = 0;
    ssize_t got;
    do
        got = ::read(report.read.get(), &code, sizeof code);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return pid; // the report pipe closed on exec
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return os_error(code);
}

} // namespace

Result<ChildProcess> start_process(ProcessOptions options)
{
    if (options.argv.empty() || options.argv.front().empty())
        return fail_text(std::string(kProgramNotFound));

    std::vector<std::string> environment = child_environment(options.extra_env);
    std::string program = options.argv.front();
    if (program.find('/') == std::string::npos) {
        auto found = find_on_path(program, path_variable(environment));
        if (!found)
            return fail_text(std::string(kProgramNotFound));
        program = *found;
    }

    Pipe input, output, errors;
    if (options.pipe_stdin)
        TRY(open_pipe(input));
    if (options.pipe_stdout)
        TRY(open_pipe(output));
    if (options.pipe_stderr && !options.merge_stderr)
        TRY(open_pipe(errors));

    if (options.new_session) {
        FileDescriptor null_input, null_output, null_errors;
        // A stream the child keeps quiet is /dev/null, opened here and handed over as a pipe end is.
        int open_error = 0;
        auto quiet = [&open_error](FileDescriptor& holder, int flags) {
            holder.reset(::open("/dev/null", flags | O_CLOEXEC));
            if (!holder.is_open() && !open_error)
                open_error = errno;
            return holder.get();
        };
        ChildStreams streams;
        streams.input = options.pipe_stdin ? input.read.get() : options.null_stdin ? quiet(null_input, O_RDONLY) : -1;
        streams.output = options.pipe_stdout ? output.write.get() : options.null_stdout ? quiet(null_output, O_WRONLY) : -1;
        streams.errors_to_output = options.merge_stderr;
        streams.errors = options.merge_stderr ? -1
            : options.pipe_stderr             ? errors.write.get()
            : options.null_stderr             ? quiet(null_errors, O_WRONLY)
                                              : -1;
        if (open_error)
            return os_error(open_error);
        std::vector<std::string> arguments = options.argv;
        auto argument_pointers = pointers(arguments);
        auto environment_pointers = pointers(environment);
        pid_t pid = TRY(spawn_session_leader(program, argument_pointers.data(), environment_pointers.data(), streams,
            options.working_directory ? options.working_directory->c_str() : nullptr));
        auto impl = std::make_unique<ChildProcess::Impl>();
        impl->pid = pid;
        impl->stdin_fd = std::move(input.write);
        impl->stdout_fd = std::move(output.read);
        impl->stderr_fd = std::move(errors.read);
        return ChildProcess(std::move(impl));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's ends are dup2'ed onto 0, 1 and 2, which clears close-on-exec there only; every
    // other pipe end closes on exec.
    if (options.pipe_stdin)
        posix_spawn_file_actions_adddup2(&actions, input.read.get(), STDIN_FILENO);
    if (options.pipe_stdout)
        posix_spawn_file_actions_adddup2(&actions, output.write.get(), STDOUT_FILENO);
    if (options.merge_stderr)
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    else if (options.pipe_stderr)
        posix_spawn_file_actions_adddup2(&actions, errors.write.get(), STDERR_FILENO);
    if (options.null_stdin && !options.pipe_stdin)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.null_stdout && !options.pipe_stdout)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (options.null_stderr && !options.pipe_stderr && !options.merge_stderr)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (options.working_directory)
        posix_spawn_file_actions_addchdir_np(&actions, options.working_directory->c_str());

    // An ignored signal stays ignored across exec, and a blocked one stays blocked: we ignore SIGPIPE,
    // and a launcher's background job (`zorva &` from a script) starts us with SIGINT and SIGQUIT
    // ignored, which a shell's programs would inherit so that Ctrl+C passed them by. Every child
    // starts as a fresh one does: each signal at its default, none blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> arguments = options.argv;
    auto argument_pointers = pointers(arguments);
    auto environment_pointers = pointers(environment);
    pid_t pid = -1;
    int spawned = ::posix_spawn(
        &pid, program.c_str(), &actions, &attributes, argument_pointers.data(), environment_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return os_error(spawned);

    auto impl = std::make_unique<ChildProcess::Impl>();
    impl->pid = pid;
    impl->stdin_fd = std::move(input.write);
    impl->stdout_fd = std::move(output.read);
    impl->stderr_fd = std::move(errors.read);
    return ChildProcess(std::move(impl));
}

Result<ProcessOutput> run_process(std::vector<std::string> argv, std::chrono::milliseconds time_limit)
{
    ProcessOptions options;
    options.argv = std::move(argv);
    options.pipe_stdin = true;
    options.pipe_stdout = true;
    options.pipe_stderr = true;
    auto child = TRY(start_process(std::move(options)));
    child.close_stdin();

    ProcessOutput output;
    auto& impl = *child.m_impl;
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    char buffer[65536];
    while (impl.stdout_fd.is_open() || impl.stderr_fd.is_open()) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) {
            // Output held open by a grandchild is no reason to call a finished child late.
            auto ended = TRY(child.try_wait());
            if (!ended) {
                TRY(child.kill());
                output.timed_out = true;
            }
            break;
        }
        pollfd fds[2] = { { impl.stdout_fd.get(), POLLIN, 0 }, { impl.stderr_fd.get(), POLLIN, 0 } };
        int ready = ::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(remaining.count() + 1, 60'000)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return os_error(errno);
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            FileDescriptor& fd = k == 0 ? impl.stdout_fd : impl.stderr_fd;
            ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                fd.reset();
                continue;
            }
            (k == 0 ? output.stdout_text : output.stderr_text)
                .append(buffer, static_cast<std::size_t>(count));
        }
    }
    output.status = TRY(child.wait());
    return output;
}

void ignore_sigpipe()
{
    struct sigaction action { };
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

} // namespace zorva::core
