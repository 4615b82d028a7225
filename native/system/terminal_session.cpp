#include "system/terminal_session.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <map>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "core/paths.h"
#include "core/io_error.h"
#include "core/unicode.h"
#include "platform/known_folders.h"
#include "platform/processes.h"

namespace zorva::system {

namespace fs = std::filesystem;

// --- locks ---------------------------------------------------------------------------------------

PoisonMutex::Guard::Guard(PoisonMutex& owner)
    : m_owner(owner)
    , m_lock(owner.m_mutex)
    , m_exceptions(std::uncaught_exceptions())
{
}

PoisonMutex::Guard::~Guard()
{
    if (std::uncaught_exceptions() > m_exceptions)
        m_owner.poison();
}

core::Result<std::unique_ptr<PoisonMutex::Guard>> PoisonMutex::lock()
{
    if (m_poisoned)
        return core::fail_text(std::string(kLockPoisonedText));
    auto guard = std::make_unique<Guard>(*this);
    // The mark may have been set while this thread waited for the mutex.
    if (m_poisoned)
        return core::fail_text(std::string(kLockPoisonedText));
    return guard;
}

// --- output --------------------------------------------------------------------------------------

void TerminalOutputTarget::emit(std::string text)
{
    std::lock_guard lock(m_mutex);
    if (!m_app)
        return;
    {
        std::lock_guard counting(m_unanswered->mutex);
        ++m_unanswered->count;
    }
    // The sink may answer at once, on this thread, or later on the main loop.
    m_app->events().emit_then(kTerminalOutputEvent, core::JsonValue(std::move(text)), [unanswered = m_unanswered] {
        {
            std::lock_guard counting(unanswered->mutex);
            if (unanswered->count > 0)
                --unanswered->count;
        }
        unanswered->changed.notify_all();
    });
}

bool TerminalOutputTarget::wait_taken(std::chrono::nanoseconds timeout)
{
    std::unique_lock counting(m_unanswered->mutex);
    return m_unanswered->changed.wait_for(counting, timeout, [this] { return m_unanswered->count == 0; });
}

void TerminalOutputTarget::disconnect()
{
    std::lock_guard lock(m_mutex);
    m_app = nullptr;
    {
        std::lock_guard counting(m_unanswered->mutex);
        m_unanswered->count = 0;
    }
    m_unanswered->changed.notify_all();
}

TerminalSessionState::TerminalSessionState(core::AppContext& app)
    : m_output(std::make_shared<TerminalOutputTarget>(&app))
{
}

namespace {

    // The shell and everything it started.
    void end_session(RunningSession& session)
    {
        (void)session.child->signal_group(SIGKILL);
        (void)session.child->wait();
    }

} // namespace

TerminalSessionState::~TerminalSessionState()
{
    m_output->disconnect();
    if (session)
        end_session(*session);
}

namespace {

    // As much as a pipe holds by default: a fast writer is taken in a few reads.
    constexpr std::size_t kReadSize = 64 * 1024;

    // One per started session, detached. It shares the process record only to read from it.
    void terminal_output_reader(std::shared_ptr<core::ChildProcess> child, std::shared_ptr<TerminalOutputTarget> output)
    {
        TerminalOutputSource source {
            [&child](std::size_t max_bytes) { return child->read_stdout(max_bytes); },
            [&child](std::chrono::nanoseconds timeout) { return child->wait_for_stdout(timeout); },
        };
        TerminalOutputSink sink {
            [&output](std::string text) { output->emit(std::move(text)); },
            [&output](std::chrono::nanoseconds timeout) { return output->wait_taken(timeout); },
        };
        forward_terminal_output(source, sink);
    }

    core::Result<TerminalSessionState*> state_of(core::AppContext& app)
    {
        auto* state = app.service<TerminalSessionState>();
        if (!state)
            return core::fail_text("terminal session state is not available");
        return state;
    }

    core::Result<fs::path> resolve_working_folder(const std::optional<std::string>& product_path)
    {
        if (product_path) {
            auto trimmed = core::trim_white_space(*product_path);
            if (!trimmed.empty() && core::is_folder(fs::path(trimmed))) {
                std::error_code error;
                auto canonical = fs::canonical(fs::path(trimmed), error);
                if (error)
                    return core::os_error(error);
                return canonical;
            }
        }
        if (auto profile = platform::user_profile_folder(); profile && core::is_folder(*profile)) {
            std::error_code error;
            auto canonical = fs::canonical(*profile, error);
            return error ? *profile : canonical;
        }
        return core::fail_text(std::string(kNoWorkingFolderText));
    }

    std::optional<fs::path> find_on_path(std::string_view program)
    {
        const char* path = std::getenv("PATH");
        if (!path)
            return std::nullopt;
        std::string_view rest(path);
        while (true) {
            auto end = rest.find(':');
            auto folder = rest.substr(0, end);
            if (!folder.empty()) {
                fs::path candidate = fs::path(folder) / program;
                if (::access(candidate.c_str(), X_OK) == 0 && !core::is_folder(candidate))
                    return candidate;
            }
            if (end == std::string_view::npos)
                return std::nullopt;
            rest.remove_prefix(end + 1);
        }
    }

    // How long a reader is watched after an interrupt, and how often.
    constexpr auto kLostInterruptWatch = std::chrono::seconds(2);
    constexpr auto kLostInterruptPoll = std::chrono::milliseconds(2);

    // A program that catches SIGINT may take an interrupted read of the terminal's input for an
    // empty one and read on, its own handling of the signal left for later: python, reading its
    // program from the terminal, does so with an interrupt that comes before the first byte of it,
    // and a second interrupted read is what ends it. A terminal's reader that has taken the
    // interrupt and waits on the same input again is sent it once more. One thread per interrupt,
    // detached; it watches each reader until it is gone, has left the group, has been sent the
    // interrupt again, or the watch ends.
    void interrupt_lost_reads_again(int group, std::vector<int> readers)
    {
        auto deadline = std::chrono::steady_clock::now() + kLostInterruptWatch;
        while (!readers.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kLostInterruptPoll);
            std::erase_if(readers, [group](int pid) {
                if (::getpgid(pid) != group)
                    return true;
                // Still pending: it has not been woken to take it yet.
                if (platform::has_pending_signal(pid, SIGINT)
                    || !platform::is_waiting_to_read(pid, STDIN_FILENO))
                    return false;
                ::kill(pid, SIGINT);
                return true;
            });
        }
    }

} // namespace

std::vector<int> terminal_running_programs(int shell_pid)
{
    auto shell = platform::read_process_link(shell_pid);
    if (!shell)
        return {};
    std::multimap<int, platform::ProcessLink> children;
    for (const auto& link : platform::list_process_links())
        children.emplace(link.parent, link);
    std::vector<int> group { shell_pid };
    for (std::size_t next = 0; next < group.size(); ++next) {
        auto [first, last] = children.equal_range(group[next]);
        for (auto it = first; it != last; ++it)
            if (it->second.group == shell->group)
                group.push_back(it->second.pid);
    }
    std::vector<int> running;
    for (std::size_t index = 1; index < group.size(); ++index)
        if (!platform::ignores_signal(group[index], SIGINT))
            running.push_back(group[index]);
    return running;
}

ShellCommand terminal_shell_command()
{
    if (find_on_path("pwsh"))
        return { { "pwsh", "-NoLogo", "-NoExit", "-NoProfile", "-ExecutionPolicy", "Bypass" }, {}, true };
    // bash writes its prompt to standard error, which is discarded; the prompt command writes one
    // to standard output instead, where the page shows the last unterminated line as the prompt.
    // It un-exports itself at once so that programs started from the shell do not inherit it.
    return {
        { "bash", "--noprofile", "--norc", "-i" },
        {
            { "PS1", "" },
            { "PS2", "" },
            { "PROMPT_COMMAND", R"(export -n PROMPT_COMMAND PS1 PS2; printf '%s> ' "$PWD")" },
        },
        false,
    };
}

std::string terminal_line_bytes(std::string_view line, bool is_powershell)
{
    std::string bytes(line);
    if (is_powershell) {
        if (bytes.empty() || bytes.back() != '\n')
            bytes += "\r\n";
        return bytes;
    }
    if (bytes.ends_with("\r\n"))
        bytes.erase(bytes.size() - 2);
    else if (bytes.ends_with("\n"))
        bytes.pop_back();
    bytes += '\n';
    return bytes;
}

void forward_terminal_output(const TerminalOutputSource& source, const TerminalOutputSink& sink, const TerminalGathering& gathering)
{
    using Clock = std::chrono::steady_clock;
    // How often a reader that waits for the pages looks whether they are done.
    constexpr auto kPagePoll = std::chrono::milliseconds(1);
    // A character cut by a read or by the size bound waits for the rest of its bytes instead of
    // turning into replacement characters on both sides.
    core::Utf8Carry carry;
    bool ended = false;
    while (!ended) {
        auto first = source.read(std::min(kReadSize, gathering.max_bytes));
        if (!first.ok() || first.value().empty())
            break;
        std::string gathered = first.take_value();
        auto begun = Clock::now();
        auto window_end = begun + gathering.gather_time;
        for (;;) {
            if (gathered.size() >= gathering.max_bytes) {
                (void)sink.wait_taken(gathering.page_wait);
                break;
            }
            auto now = Clock::now();
            auto left = window_end - now;
            if (left <= std::chrono::nanoseconds(0)) {
                if (sink.wait_taken(std::chrono::nanoseconds(0)) || now - begun >= gathering.page_wait)
                    break;
                // The pages are still busy with the last event: this one takes in what comes meanwhile.
                left = kPagePoll;
            }
            auto ready = source.wait(left);
            if (!ready.ok())
                break;
            if (!ready.value()) {
                // Nothing came in what was left of the gathering time.
                window_end = begun;
                continue;
            }
            auto more = source.read(std::min(kReadSize, gathering.max_bytes - gathered.size()));
            if (!more.ok() || more.value().empty()) {
                ended = true;
                break;
            }
            gathered += more.value();
        }
        auto text = carry.feed(gathered);
        if (!text.empty())
            sink.emit(std::move(text));
    }
    auto rest = carry.finish();
    if (!rest.empty())
        sink.emit(std::move(rest));
}

core::Result<void> kill_session(TerminalSessionState& state)
{
    auto session_guard = TRY(state.session_lock.lock());
    auto session = std::move(state.session);
    state.session.reset();
    if (session) {
        end_session(*session);
        session->child->close_stdin();
    }
    if (auto folder_guard = state.folder_lock.lock(); folder_guard.ok())
        state.folder.reset();
    return core::success();
}

core::Result<void> terminal_session_start(core::AppContext& app, std::optional<std::string> product_path)
{
    auto& state = *TRY(state_of(app));
    auto folder = TRY(resolve_working_folder(product_path));
    {
        auto session_guard = TRY(state.session_lock.lock());
        auto folder_guard = TRY(state.folder_lock.lock());
        if (state.session && state.folder && *state.folder == folder) {
            // A shell that ended by itself (the user typed exit) no longer counts: start anew.
            auto ended = state.session->child->try_wait();
            if (!ended.ok() || !ended.value())
                return core::success();
        }
    }
    TRY(kill_session(state));

    auto shell = terminal_shell_command();
    core::ProcessOptions options;
    options.argv = shell.argv;
    options.working_directory = folder;
    options.pipe_stdin = true;
    options.pipe_stdout = true;
    options.null_stderr = true;
    options.extra_env = shell.environment;
    // Its own session, so that Ctrl+C in the terminal that started the program reaches neither the
    // shell nor its programs; the panel's Ctrl+C goes to this group instead. Closing the terminal or
    // the program kills the group; a program killed outright hangs the shell up, and bash hangs up
    // its jobs in turn.
    // FIXME: bash was seen to leave its jobs running when the program it was hung up by had many
    // threads and was killed; only a keeper process in the group would end them for certain.
    options.new_session = true;
    auto started = core::start_process(std::move(options));
    if (!started.ok())
        return core::fail("spawn PowerShell: {}", started.error().text);
    auto child = std::make_shared<core::ChildProcess>(started.take_value());

    try {
        std::thread(terminal_output_reader, child, state.output()).detach();
    } catch (const std::system_error& error) {
        // Without a reader nobody would drain the shell's output; do not leave it running.
        (void)child->signal_group(SIGKILL);
        (void)child->wait();
        return core::fail("spawn PowerShell: {}", core::io_error_to_string(error.code().value()));
    }

    {
        auto session_guard = state.session_lock.lock();
        if (!session_guard.ok())
            return session_guard.take_error();
        state.session = RunningSession { child, shell.is_powershell };
    }
    if (auto folder_guard = state.folder_lock.lock(); folder_guard.ok())
        state.folder = folder;
    return core::success();
}

core::Result<void> terminal_session_write(core::AppContext& app, std::string line)
{
    auto& state = *TRY(state_of(app));
    auto session_guard = TRY(state.session_lock.lock());
    if (!state.session)
        return core::fail_text(std::string(kNoSessionText));
    return state.session->child->write_stdin(terminal_line_bytes(line, state.session->is_powershell));
}

core::Result<void> terminal_session_interrupt(core::AppContext& app)
{
    auto& state = *TRY(state_of(app));
    auto session_guard = TRY(state.session_lock.lock());
    if (!state.session)
        return core::fail_text(std::string(kNoSessionText));
    // Only this thread reaps the shell, so while it has not been reaped its pid is still its own.
    auto ended = state.session->child->try_wait();
    if (!ended.ok() || ended.value())
        return core::success();
    int shell = state.session->child->pid();
    auto running = terminal_running_programs(shell);
    if (running.empty())
        return state.session->child->write_stdin(terminal_line_bytes("", state.session->is_powershell));
    std::vector<int> readers;
    for (int pid : running)
        if (platform::catches_signal(pid, SIGINT) && platform::is_waiting_to_read(pid, STDIN_FILENO)
            && platform::shares_descriptor(pid, shell, STDIN_FILENO))
            readers.push_back(pid);
    // The whole group, as a terminal sends it to its foreground: the shell and the programs it waits
    // for. Its background jobs ignore SIGINT, as the shell starts them.
    TRY(state.session->child->signal_group(SIGINT));
    if (!readers.empty()) {
        try {
            std::thread(interrupt_lost_reads_again, shell, std::move(readers)).detach();
        } catch (const std::system_error&) {
            // Without the thread only a reader that loses the interrupt goes on; a second Ctrl+C ends it.
        }
    }
    return core::success();
}

core::Result<void> terminal_session_kill(core::AppContext& app)
{
    auto& state = *TRY(state_of(app));
    return kill_session(state);
}

} // namespace zorva::system
