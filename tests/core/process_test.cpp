/*
 * Runs real programs through run_process and start_process and checks what a child receives, what
 * it sends back and how it ends. Where a finished result is enough, a test calls run_process with
 * a time limit. Otherwise it fills a ProcessOptions and starts the child, then writes, reads and
 * waits step by step. Stdin has to be closed before the loop that reads to the end wherever cat is
 * in the command, because cat holds its stdout open until its input ends.
 */
#include "core/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/result_checks.h"
#include "support/scoped_signals.h"
#include "support/temp_folder.h"

namespace zorva::core {
namespace {

class ProcessTest : public ::testing::Test {
protected:
    // Without this, the write to an exited child further down would end the whole test program by
    // SIGPIPE instead of returning an error.
    static void SetUpTestSuite() { ignore_sigpipe(); }
};

TEST_F(ProcessTest, EachArgumentArrivesWhole)
{
    const std::string_view arguments[] = {
        "two words",
        "it's \"quoted\"",
        "$(touch /tmp/zorva-should-not-exist) `id` $HOME",
        "; rm -rf / &",
        "",
        "\xC3\xA9t\xC3\xA9 \\n",
    };
    for (auto argument : arguments) {
        SCOPED_TRACE(argument);
        // The shell here only reports what it was given: the count and the first argument.
        auto output = run_process({ "sh", "-c", "printf '%s|%s' \"$#\" \"$1\"", "sh", std::string(argument) },
            std::chrono::seconds(10));
        ASSERT_OK(output);
        // sh -c takes the word after the script as $0, so the argument under test is $1 and the
        // count is 1. The empty argument gives "1|"; had "two words" been split, the output would
        // be "2|two".
        EXPECT_EQ(output.value().stdout_text, "1|" + std::string(argument));
        EXPECT_TRUE(output.value().status.success());
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/zorva-should-not-exist"));
}

TEST_F(ProcessTest, AMissingProgramIsNotFound)
{
    const std::vector<std::string> argvs[] = {
        { "zorva-no-such-program-anywhere" },
        { "" },
        {},
    };
    for (const auto& argv : argvs) {
        SCOPED_TRACE(argv.empty() ? "(empty)" : argv.front());
        ProcessOptions options;
        options.argv = argv;
        auto child = start_process(options);
        ASSERT_FALSE(child.ok());
        EXPECT_EQ(child.error().text, "program not found");
    }

    // A path is not looked up: the system's own error is answered.
    ProcessOptions options;
    options.argv = { "/nonexistent/program" };
    auto child = start_process(options);
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.error().text, "No such file or directory (os error 2)");
}

TEST_F(ProcessTest, LooksUpTheChildsPath)
{
    testing::TempFolder folder;
    auto script = folder / "zorva-helper";
    {
        // The mode makes the script executable, and the descriptor must be closed before the
        // start, because Linux refuses to execute a file that is open for writing (ETXTBSY).
        int fd = ::open(script.c_str(), O_WRONLY | O_CREAT, 0755);
        ASSERT_GE(fd, 0);
        std::string_view body = "#!/bin/sh\necho helper \"$GREETING\"\n";
        ASSERT_EQ(::write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
        ::close(fd);
    }
    ProcessOptions options;
    options.argv = { "zorva-helper" };
    options.pipe_stdout = true;
    // The folder is put in the child's PATH and not in the test's own, so a lookup in the parent's
    // environment would miss the script. GREETING shows that a plain variable arrives as well.
    options.extra_env = { { "PATH", folder.path().string() + ":/usr/bin:/bin" }, { "GREETING", "hi" } };
    auto child = start_process(options);
    ASSERT_OK(child);
    std::string text;
    for (;;) {
        auto chunk = child.value().read_stdout(4096);
        ASSERT_OK(chunk);
        if (chunk.value().empty())
            break;
        text += chunk.value();
    }
    EXPECT_EQ(text, "helper hi\n");
    EXPECT_EQ(child.value().wait().value().code, 0);
}

TEST_F(ProcessTest, PipesStdinToStdoutAndMergesStderr)
{
    testing::TempFolder folder;
    ProcessOptions options;
    // The shell runs these in turn and both streams share one pipe, so the order of the text is
    // fixed: the folder, the echoed input, then the stderr line.
    options.argv = { "sh", "-c", "pwd; cat; echo oops >&2; exit 3" };
    options.working_directory = folder.path();
    options.pipe_stdin = true;
    options.pipe_stdout = true;
    options.merge_stderr = true;
    auto started = start_process(options);
    ASSERT_OK(started);
    ChildProcess child = started.take_value();
    ASSERT_OK(child.write_stdin("line one\nline two\n"));
    // cat copies until its input ends; with stdin left open it would not exit and the loop below
    // would block.
    child.close_stdin();
    std::string text;
    for (;;) {
        // Three bytes is less than any of the lines, so a byte lost between two reads would show.
        auto chunk = child.read_stdout(3);
        ASSERT_OK(chunk);
        if (chunk.value().empty())
            break;
        EXPECT_LE(chunk.value().size(), 3u);
        text += chunk.value();
    }
    EXPECT_EQ(text, folder.path().string() + "\nline one\nline two\noops\n");
    auto status = child.wait();
    ASSERT_OK(status);
    EXPECT_EQ(status.value().code, 3);
    EXPECT_FALSE(status.value().success());
    // Waiting again answers the same status.
    EXPECT_EQ(child.try_wait().value()->code, 3);
}

TEST_F(ProcessTest, WaitingForOutputAnswersWhetherAReadWouldNotBlock)
{
    ProcessOptions options;
    options.argv = { "cat" };
    options.pipe_stdin = true;
    options.pipe_stdout = true;
    auto started = start_process(options);
    ASSERT_OK(started);
    ChildProcess child = started.take_value();
    // cat writes nothing before it is given something.
    auto nothing = child.wait_for_stdout(std::chrono::milliseconds(20));
    ASSERT_OK(nothing);
    EXPECT_FALSE(nothing.value());
    ASSERT_OK(child.write_stdin("x\n"));
    auto some = child.wait_for_stdout(std::chrono::seconds(30));
    ASSERT_OK(some);
    EXPECT_TRUE(some.value());
    EXPECT_EQ(child.read_stdout(16).value(), "x\n");
    // The end of the stream does not block either.
    child.close_stdin();
    auto end = child.wait_for_stdout(std::chrono::seconds(30));
    ASSERT_OK(end);
    // True promises a read that returns at once, not one that returns data, so a caller still has
    // to check for the empty chunk.
    EXPECT_TRUE(end.value());
    EXPECT_EQ(child.read_stdout(16).value(), "");
}

TEST_F(ProcessTest, WritingToAChildThatClosedItsInputFails)
{
    ProcessOptions options;
    options.argv = { "true" };
    options.pipe_stdin = true;
    auto started = start_process(options);
    ASSERT_OK(started);
    ChildProcess child = started.take_value();
    // The child must have ended first. While it still held the read end, the write would fit in
    // the pipe's buffer and succeed.
    ASSERT_OK(child.wait());
    auto written = child.write_stdin("nobody reads this");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().text, "Broken pipe (os error 32)");
}

TEST_F(ProcessTest, TheChildStartsWithEverySignalAtItsDefaultAndNoneBlocked)
{
    // We ignore SIGPIPE (a child that inherited it would keep "yes | head" from ending), and a
    // launcher's background job starts us with SIGINT and SIGQUIT ignored; a thread may block more.
    zorva::testing::ScopedInheritedSignals inherited({ SIGPIPE, SIGINT, SIGQUIT }, { SIGINT, SIGTERM, SIGUSR1, SIGCHLD });
    auto output = run_process({ "grep", "-E", "^Sig(Ign|Blk):", "/proc/self/status" }, std::chrono::seconds(10));
    ASSERT_OK(output);
    unsigned long long blocked = ~0ull;
    unsigned long long ignored = ~0ull;
    // In these hexadecimal masks signal n is bit n - 1, so an inherited SIGINT (2) would show as 2
    // and SIGPIPE (13) as 1000. A space in the format also matches tabs and line breaks.
    ASSERT_EQ(std::sscanf(output.value().stdout_text.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2)
        << output.value().stdout_text;
    EXPECT_EQ(zorva::testing::without_libc_signals(ignored), 0u) << std::hex << ignored;
    EXPECT_EQ(blocked, 0u) << std::hex << blocked;
}

TEST_F(ProcessTest, ASessionLeaderStartsAsAnyChildDoes)
{
    zorva::testing::ScopedInheritedSignals inherited({ SIGINT, SIGQUIT }, { SIGINT, SIGTERM });
    testing::TempFolder folder;
    ProcessOptions options;
    // $$ is the shell itself, the process that child.pid() names. grep runs as its child and so
    // shows the signal state the shell passed on.
    options.argv = { "sh", "-c",
        "pwd; grep -E '^Sig(Ign|Blk):' /proc/self/status; ps -o sid=,pgid= -p $$; cat; echo oops >&2" };
    options.working_directory = folder.path();
    options.pipe_stdin = true;
    options.pipe_stdout = true;
    options.merge_stderr = true;
    options.new_session = true;
    auto started = start_process(options);
    ASSERT_OK(started);
    ChildProcess child = started.take_value();
    ASSERT_OK(child.write_stdin("typed\n"));
    child.close_stdin();
    std::string text;
    for (;;) {
        auto chunk = child.read_stdout(4096);
        ASSERT_OK(chunk);
        if (chunk.value().empty())
            break;
        text += chunk.value();
    }
    ASSERT_OK(child.wait());
    unsigned long long blocked = ~0ull;
    unsigned long long ignored = ~0ull;
    int session = 0;
    int group = 0;
    char typed[16] = {};
    char oops[16] = {};
    auto after_folder = text.substr(text.find('\n') + 1);
    EXPECT_EQ(text.substr(0, text.find('\n')), folder.path().string());
    ASSERT_EQ(std::sscanf(after_folder.c_str(), "SigBlk: %llx SigIgn: %llx %d %d %15s %15s", &blocked, &ignored, &session,
                  &group, typed, oops),
        6)
        << text;
    EXPECT_EQ(zorva::testing::without_libc_signals(ignored), 0u) << std::hex << ignored;
    EXPECT_EQ(blocked, 0u) << std::hex << blocked;
    EXPECT_EQ(session, child.pid());
    EXPECT_EQ(group, child.pid());
    EXPECT_NE(::getsid(0), child.pid());
    EXPECT_STREQ(typed, "typed");
    EXPECT_STREQ(oops, "oops");

    options.argv = { "/nonexistent/program" };
    auto missing = start_process(options);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
}

// However the starter ends, a SIGKILL included, its session's leader is hung up.
TEST_F(ProcessTest, ASessionLeaderIsHungUpWhenItsStarterEnds)
{
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    // The forked copy must not leave this block, or it would run the rest of the test a second
    // time. It reports -1 if the start failed, then waits to be killed.
    if (starter == 0) {
        ProcessOptions options;
        options.argv = { "sleep", "300" };
        options.new_session = true;
        auto started = start_process(options);
        int pid = started.ok() ? started.value().pid() : -1;
        (void)!::write(report[1], &pid, sizeof pid);
        for (;;)
            ::pause();
    }
    int leader = -1;
    ASSERT_EQ(::read(report[0], &leader, sizeof leader), static_cast<ssize_t>(sizeof leader));
    ::close(report[0]);
    ::close(report[1]);
    // A start that failed stops here. With -1, the kill at the end would go to every process the
    // user may signal.
    ASSERT_GT(leader, 0);
    EXPECT_EQ(::getsid(leader), leader);
    ASSERT_EQ(::kill(starter, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(starter, &status, 0), starter);
    // Gone, or a zombie its new parent has not reaped yet.
    auto gone = [leader] {
        std::FILE* stat = std::fopen(("/proc/" + std::to_string(leader) + "/stat").c_str(), "r");
        if (!stat)
            return true;
        char text[512] = {};
        std::size_t got = std::fread(text, 1, sizeof text - 1, stat);
        std::fclose(stat);
        std::string_view line(text, got);
        // The name in parentheses may itself hold a parenthesis, hence the search from the end. In
        // "123 (sleep) S" the match is at 10 and the state letter at 12. Text without a match,
        // such as an empty read from a process that just vanished, counts as gone.
        auto state = line.rfind(") ");
        return state == std::string_view::npos || line.substr(state + 2, 1) == "Z";
    };
    for (int wait = 0; wait < 1000 && !gone(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gone());
    if (!gone())
        ::kill(leader, SIGKILL);
}

TEST_F(ProcessTest, TheTimeLimitKillsTheChild)
{
    auto start = std::chrono::steady_clock::now();
    // exec puts sleep in the shell's place, so the kill reaches the process that holds stdout
    // open. A sleep started beside the shell would survive and keep the pipe open.
    auto output = run_process({ "sh", "-c", "echo started; exec sleep 10" }, std::chrono::milliseconds(300));
    ASSERT_OK(output);
    EXPECT_TRUE(output.value().timed_out);
    EXPECT_EQ(output.value().status.signal, SIGKILL);
    EXPECT_EQ(output.value().stdout_text, "started\n");
    // Five seconds leaves a slow machine room yet stays below the ten of the sleep, so waiting the
    // child out would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ProcessTest, RunProcessCollectsBothStreams)
{
    auto output = run_process({ "sh", "-c", "echo out; echo err >&2; cat" }, std::chrono::seconds(10));
    ASSERT_OK(output);
    EXPECT_FALSE(output.value().timed_out);
    EXPECT_EQ(output.value().stdout_text, "out\n"); // cat sees the closed input at once
    EXPECT_EQ(output.value().stderr_text, "err\n");
    EXPECT_EQ(output.value().status.code, 0);
}

TEST_F(ProcessTest, DestroyingAChildKillsIt)
{
    int pid = 0;
    {
        ProcessOptions options;
        options.argv = { "sleep", "10" };
        auto started = start_process(options);
        ASSERT_OK(started);
        // The number is copied out because started still owns the child and takes it down at the
        // end of the block.
        pid = started.value().pid();
    }
    // Killed and reaped: the pid no longer names our child.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(ProcessTest, ChildrenLetRunOnAreReapedWhenTheyEnd)
{
    // Several at once, ending in another order than they were let go.
    std::vector<int> pids;
    std::vector<ChildProcess> children;
    for (const char* seconds : { "0.3", "0", "0.1" }) {
        ProcessOptions options;
        options.argv = { "sleep", seconds };
        auto started = start_process(options);
        ASSERT_OK(started);
        pids.push_back(started.value().pid());
        children.push_back(started.take_value());
    }
    // A child still attached would be killed when the vector goes, as in the test above.
    for (auto& child : children)
        child.detach();
    // A zombie still answers kill(pid, 0); a reaped child does not.
    auto all_reaped = [&] {
        // errno is read only when kill has failed, and one pid that still exists is enough for
        // false.
        for (int pid : pids)
            if (::kill(pid, 0) == 0 || errno != ESRCH)
                return false;
        return true;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!all_reaped() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(all_reaped());
}

} // namespace
} // namespace zorva::core
