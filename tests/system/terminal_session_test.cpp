/*
 * Runs the terminal commands against real shells and checks the text that comes back as events,
 * the processes left behind and the stored session state. A test starts a shell in a folder,
 * writes lines to it and waits for output before it looks further, since output arrives on another
 * thread. Process checks poll with a deadline, because signals and exits take effect at their own
 * pace. The gathering of output into events is tested apart from any shell, with a scripted source
 * and scripted pages that make timing repeatable. Small tables cover line endings, and a last test
 * calls a command with no state provided.
 */
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "core/files.h"
#include "platform/processes.h"
#include "support/scoped_signals.h"
#include "system/terminal_session.h"
#include "system_fixture.h"

namespace zorva::system {
namespace {

    using testing::SystemFixture;
    namespace fs = std::filesystem;

    class TerminalSession : public SystemFixture {
    protected:
        // Relies on the fixture's SetUp having provided the state to the application.
        TerminalSessionState& state() { return *m_app->service<TerminalSessionState>(); }
        // Gives -1 when no session exists, so a test can tell a missing shell from a running one
        // by comparing with zero.
        int shell_pid()
        {
            auto& session = state().session;
            return session ? session->child->pid() : -1;
        }
        std::string start(const fs::path& folder)
        {
            return call("terminal_session_start", core::JsonValue { { "productPath", folder.string() } });
        }
        std::string write(std::string_view line)
        {
            return call("terminal_session_write", core::JsonValue { { "line", std::string(line) } });
        }
        // Waits until the shell has ended by itself.
        bool wait_for_end()
        {
            // The deadline turns a shell that never exits into a failed assertion instead of a
            // hung test run. A failed try_wait is treated like a shell still running and is tried
            // again.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline) {
                auto ended = state().session->child->try_wait();
                if (ended.ok() && ended.value())
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        }
    };

    TEST_F(TerminalSession, StartsAShellWhoseOutputArrivesAsEvents)
    {
        // The blank in the folder name shows that the path reaches the shell whole and is not
        // split into words.
        fs::create_directories(m_folder / "work space");
        ASSERT_EQ(start(m_folder / "work space"), "ok null");
        // The prompt goes to standard output, ending the text without a line feed.
        EXPECT_TRUE(m_events.wait_for(fmt::format("{}> ", (m_folder / "work space").string())));
        // The sum makes the expected text differ from the typed line: "round-42" can appear only
        // if a shell evaluated it, not if the input was merely echoed back.
        ASSERT_EQ(write("echo round-$((40 + 2)) trip"), "ok null");
        EXPECT_TRUE(m_events.wait_for("round-42 trip\n"));
        // Standard error is discarded.
        ASSERT_EQ(write("echo hidden-text 1>&2; echo visible-text"), "ok null");
        EXPECT_TRUE(m_events.wait_for("visible-text"));
        // The absence means something only after the wait above: the hidden text is written first,
        // so it would normally be there by the time the visible text has arrived.
        EXPECT_EQ(m_events.output().find("hidden-text"), std::string::npos);
    }

    TEST_F(TerminalSession, TheSameFolderKeepsTheShellAndAnotherReplacesIt)
    {
        fs::create_directories(m_folder / "a");
        fs::create_directories(m_folder / "b");
        ASSERT_EQ(start(m_folder / "a"), "ok null");
        int first = shell_pid();
        ASSERT_GT(first, 0);
        // Blanks around the path name the same folder.
        ASSERT_EQ(call("terminal_session_start", core::JsonValue { { "productPath", "  " + (m_folder / "a").string() + "\t" } }),
            "ok null");
        EXPECT_EQ(shell_pid(), first);

        ASSERT_EQ(start(m_folder / "b"), "ok null");
        int second = shell_pid();
        EXPECT_NE(second, first);
        // Signal 0 delivers nothing and only asks whether the process exists. An ended child that
        // nobody has waited for still exists, so a failure here shows that it was reaped as well.
        EXPECT_NE(::kill(first, 0), 0) << "the old shell was terminated and reaped";
        // A new process id alone would not show where the replacement runs; the shell's own answer
        // does.
        ASSERT_EQ(write("pwd"), "ok null");
        EXPECT_TRUE(m_events.wait_for((m_folder / "b").string() + "\n"));
    }

    TEST_F(TerminalSession, UnusablePathsFallBackToTheProfileFolder)
    {
        write_file(m_folder / "file.txt", "x");
        // A file, a missing path and a path of blanks each take the same way out. The starts
        // follow one another without a kill, so a repeated fallback to the same folder must
        // succeed as well.
        const std::string paths[] = { (m_folder / "file.txt").string(), (m_folder / "missing").string(), "   " };
        for (const auto& path : paths) {
            SCOPED_TRACE(path);
            ASSERT_EQ(call("terminal_session_start", core::JsonValue { { "productPath", path } }), "ok null");
            // Asserted first because the next line dereferences the optional.
            ASSERT_TRUE(state().folder);
            EXPECT_EQ(*state().folder, m_folder / "profile");
        }
        ASSERT_EQ(call("terminal_session_start", core::JsonValue { { "productPath", nullptr } }), "ok null");
        EXPECT_EQ(*state().folder, m_folder / "profile");
    }

    TEST_F(TerminalSession, WithoutAnyFolderTheStartFailsAndChangesNothing)
    {
        // A profile folder that is not there is no fallback (without the variable the account's home
        // folder would stand in).
        setenv("USERPROFILE", (m_folder / "gone").c_str(), 1);
        // No path is given at all here, so the profile folder is the only candidate and its
        // absence decides the answer.
        EXPECT_EQ(call("terminal_session_start"),
            "error \"Could not resolve a valid working directory for the terminal.\"");
        EXPECT_FALSE(state().session);
        EXPECT_FALSE(state().folder);
    }

    TEST_F(TerminalSession, WriteAndKillWithoutASession)
    {
        EXPECT_EQ(write("dir"), "error \"No active terminal session. Open the terminal first.\"");
        // Killing is repeatable: with nothing to end it still answers ok, both times.
        EXPECT_EQ(call("terminal_session_kill"), "ok null");
        EXPECT_EQ(call("terminal_session_kill"), "ok null");
        // The missing key is reported ahead of the missing session, so arguments are checked
        // before the command looks at the state.
        EXPECT_EQ(call("terminal_session_write"),
            "error \"invalid args `line` for command `terminal_session_write`: command terminal_session_write missing "
            "required key line\"");
    }

    TEST_F(TerminalSession, KillEndsTheShellAndClearsTheFolder)
    {
        ASSERT_EQ(start(m_folder.path()), "ok null");
        // The number has to be taken before the kill, since the session that holds it is gone
        // afterwards.
        int pid = shell_pid();
        EXPECT_EQ(call("terminal_session_kill"), "ok null");
        EXPECT_FALSE(state().session);
        EXPECT_FALSE(state().folder);
        EXPECT_NE(::kill(pid, 0), 0);
        EXPECT_EQ(write("echo"), "error \"No active terminal session. Open the terminal first.\"");
    }

    // A process is gone once it is neither running nor waiting to be reaped.
    bool is_gone(int pid)
    {
        // Read as the system reads it: a process that ends meanwhile fails the read.
        auto read = core::read_file_bytes("/proc/" + std::to_string(pid) + "/stat");
        if (!read.ok())
            return true;
        const std::string& text = read.value();
        // The state letter follows the program name, which stands in parentheses. In "12 (sh) Z 1"
        // the match is at index 6 and the letter at 6 + 2 = 8.
        auto state = text.find(") ");
        // Z marks a process that has ended but is not yet reaped. It counts as gone because these
        // programs are not children of the test, so their reaping is out of its hands. Text
        // without the expected mark counts as gone too.
        return state == std::string::npos || text[state + 2] == 'Z';
    }

    // Ctrl+C in the terminal that started the program goes to the program's group; the shell and
    // its programs keep out of it, in a session of their own, and end with the terminal's session.
    TEST_F(TerminalSession, TheShellLeadsASessionOfItsOwnThatEndsWhole)
    {
        const auto prompt = m_folder.path().string() + "> ";
        ASSERT_EQ(start(m_folder.path()), "ok null");
        ASSERT_TRUE(m_events.wait_for(prompt));
        int shell = shell_pid();
        // A process whose session id equals its own id leads that session, and the same holds for
        // its group. The third check compares with the test's own group, which a Ctrl+C at the
        // starting terminal would hit.
        EXPECT_EQ(::getsid(shell), shell);
        EXPECT_EQ(::getpgid(shell), shell);
        EXPECT_NE(::getpgid(shell), ::getpgid(0));

        // $! is the number of the job just put in the background. In the next line $$ is the child
        // shell's own number, which exec hands on to sleep, so both printed numbers belong to
        // sleeping processes.
        ASSERT_EQ(write("sleep 100 & echo background-$!"), "ok null");
        ASSERT_EQ(write("sh -c 'echo foreground-$$; exec sleep 100'"), "ok null");
        ASSERT_TRUE(m_events.wait_for("foreground-"));
        // The label may arrive before all of its digits. Waiting for the line feed after it
        // guarantees a complete number for pid_after.
        ASSERT_TRUE(m_events.wait_for("\n", m_events.output().find("foreground-")));
        // Takes the digits between the label and the next line feed: "background-123\n" gives 123.
        // The caller must have waited for that line, since a missing label or number would not be
        // noticed by the search itself.
        auto pid_after = [&](std::string_view label) {
            auto output = m_events.output();
            auto at = output.find(label) + label.size();
            return std::stoi(output.substr(at, output.find('\n', at) - at));
        };
        int background = pid_after("background-");
        int foreground = pid_after("foreground-");
        // A shell without job control gives its jobs no groups of their own, so the background and
        // the foreground program both share the shell's group.
        EXPECT_EQ(::getpgid(background), shell);
        EXPECT_EQ(::getpgid(foreground), shell);

        // Closing the terminal ends the shell and everything it started, not the shell alone.
        EXPECT_EQ(call("terminal_session_kill"), "ok null");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The kill command may return before the signalled programs have died, so they get up to
        // ten seconds to go.
        while (!(is_gone(background) && is_gone(foreground)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(is_gone(background));
        EXPECT_TRUE(is_gone(foreground));
        // Cleans up after a failed expectation, so that no sleeping program outlives the test by
        // up to 100 seconds.
        if (!is_gone(background))
            ::kill(background, SIGKILL);
        if (!is_gone(foreground))
            ::kill(foreground, SIGKILL);
    }

    TEST_F(TerminalSession, AShellThatExitedIsReplacedByTheNextStart)
    {
        ASSERT_EQ(start(m_folder.path()), "ok null");
        int first = shell_pid();
        ASSERT_EQ(write("exit"), "ok null");
        // Without this wait the next write could still land in the pipe of a shell that is about
        // to exit, and would then succeed.
        ASSERT_TRUE(wait_for_end());
        // Writing to the ended shell reports the closed pipe.
        EXPECT_EQ(write("echo"), "error \"Broken pipe (os error 32)\"");

        ASSERT_EQ(start(m_folder.path()), "ok null");
        EXPECT_NE(shell_pid(), first);
        // Remembers how much text there is already, so that the wait below cannot be satisfied by
        // output from before this point.
        auto from = m_events.size();
        ASSERT_EQ(write("echo alive-again"), "ok null");
        EXPECT_TRUE(m_events.wait_for("alive-again\n", from));
    }

    TEST_F(TerminalSession, AnInterruptStopsTheRunningProgramAndTheShellReadsOn)
    {
        ASSERT_EQ(start(m_folder.path()), "ok null");
        const auto prompt = m_folder.path().string() + "> ";
        ASSERT_TRUE(m_events.wait_for(prompt));
        struct Case {
            std::string name;
            std::string command;
            std::string then_sent; // a line sent while it runs, when not empty
            std::string running; // output that shows the program has started
        };
        // The three cases differ in what the shell waits for: a program that holds the input, one
        // step of a list, and a child shell with a program of its own. The interrupt has to end
        // the whole of each, not just the innermost sleep.
        const Case cases[] = {
            // It takes every later line for itself until it ends.
            { "a program that reads the shell's input", "cat", "swallowed", "swallowed\n" },
            { "the rest of a command list", "echo started; sleep 30; echo not-reached", "", "started\n" },
            { "a program a child shell runs", "sh -c 'echo started; sleep 30; echo not-reached'", "", "started\n" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto from = m_events.size();
            ASSERT_EQ(write(c.command), "ok null");
            if (!c.then_sent.empty()) {
                ASSERT_EQ(write(c.then_sent), "ok null");
            }
            ASSERT_TRUE(m_events.wait_for(c.running, from));
            // Between two commands of a list the shell runs nothing for a moment.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (terminal_running_programs(shell_pid()).empty() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The loop above may also end by its deadline; an interrupt sent while nothing runs
            // would test something else.
            ASSERT_FALSE(terminal_running_programs(shell_pid()).empty());
            // The shell's next prompt follows at once.
            ASSERT_EQ(call("terminal_session_interrupt"), "ok null");
            // The prompt must follow the program's output directly, so any text printed in
            // between, such as the rest of the list, fails the match.
            ASSERT_TRUE(m_events.wait_for(c.running + prompt, from));
            // Shows who reads the input now. A surviving cat would send the line back with its sum
            // unevaluated, while the shell prints 42 and a new prompt.
            ASSERT_EQ(write("echo after-$((40 + 2))"), "ok null");
            ASSERT_TRUE(m_events.wait_for("after-42\n" + prompt, from));
            EXPECT_EQ(m_events.output().find("not-reached", from), std::string::npos);
        }
    }

    // python reading its program from the terminal takes an interrupt that comes before the first
    // byte of it for an empty read and reads on; one Ctrl+C must still end it, as it ends `sleep`.
    TEST_F(TerminalSession, OneInterruptEndsAProgramThatReadsTheTerminalsInput)
    {
        if (::access("/usr/bin/python3", X_OK) != 0)
            GTEST_SKIP() << "no python3";
        const auto prompt = m_folder.path().string() + "> ";
        ASSERT_EQ(start(m_folder.path()), "ok null");
        ASSERT_TRUE(m_events.wait_for(prompt));
        struct Case {
            std::string name;
            std::string command;
            std::string then_sent; // a line it reads before the interrupt, when not empty
        };
        // The cases cover a python that has read nothing yet, one that has taken a line of its
        // program, and one whose program came as an argument and now asks for input.
        const Case cases[] = {
            { "before the first byte of its program", "python3", "" },
            { "after a line of it", "python3", "x = 1" },
            { "asked for a line by its program", "python3 -c 'input()'", "" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto from = m_events.size();
            ASSERT_EQ(write(c.command), "ok null");
            if (!c.then_sent.empty()) {
                ASSERT_EQ(write(c.then_sent), "ok null");
            }
            // Once it has read all there was and waits for more.
            auto reading = [&] {
                // Three conditions must hold together: one program runs, it is blocked reading its
                // standard input, and it has its own handler for the interrupt. Without the last
                // one the signal could hit a python still starting up, where the default action
                // ends it and the case is not tested. The size is checked first, which keeps the
                // index valid.
                auto running = terminal_running_programs(shell_pid());
                return running.size() == 1 && platform::is_waiting_to_read(running[0], STDIN_FILENO)
                    && platform::catches_signal(running[0], SIGINT);
            };
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!reading() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_TRUE(reading());
            // Taken before the interrupt, because afterwards the list no longer holds the program
            // whose end is to be checked.
            int program = terminal_running_programs(shell_pid())[0];
            ASSERT_EQ(call("terminal_session_interrupt"), "ok null");
            ASSERT_TRUE(m_events.wait_for(prompt, from)) << m_events.output();
            // No polling is needed: the shell writes its prompt after it has waited for the
            // program.
            EXPECT_TRUE(is_gone(program));
            // What is typed next goes to the shell, not to a python still reading.
            ASSERT_EQ(write("echo after-$((40 + 2))"), "ok null");
            ASSERT_TRUE(m_events.wait_for("after-42\n" + prompt, from)) << m_events.output();
        }
    }

    TEST_F(TerminalSession, AnInterruptReachesTheShellsProgramsWhateverSignalsTheAppInherited)
    {
        const auto prompt = m_folder.path().string() + "> ";
        {
            // As a script's `zorva &` starts the app; a thread of ours may block signals as well.
            zorva::testing::ScopedInheritedSignals inherited({ SIGINT, SIGQUIT }, { SIGINT, SIGQUIT, SIGTERM, SIGCHLD });
            // The start alone sits in this block, because a child takes over ignored and blocked
            // signals at the moment it is created. The shell therefore starts under the worst
            // conditions, and the rest of the test does not depend on them.
            ASSERT_EQ(start(m_folder.path()), "ok null");
        }
        ASSERT_TRUE(m_events.wait_for(prompt));
        auto from = m_events.size();
        ASSERT_EQ(write("echo started; sleep 100; echo not-reached"), "ok null");
        ASSERT_TRUE(m_events.wait_for("started\n", from));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (terminal_running_programs(shell_pid()).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The echo before it is over and the one after it has not begun, so exactly one program is
        // expected.
        ASSERT_EQ(terminal_running_programs(shell_pid()).size(), 1u) << "sleep runs and takes the interrupt";
        // A signal that is ignored stays ignored in every program started from there. If the
        // inherited setting had been kept, sleep would run its full 100 seconds and the wait below
        // would fail.
        ASSERT_EQ(call("terminal_session_interrupt"), "ok null");
        ASSERT_TRUE(m_events.wait_for("started\n" + prompt, from)) << m_events.output();
        ASSERT_EQ(write("echo after-$((40 + 2))"), "ok null");
        ASSERT_TRUE(m_events.wait_for("after-42\n" + prompt, from));
        EXPECT_EQ(m_events.output().find("not-reached", from), std::string::npos);
        // What the shell's programs start with: no signal ignored, none blocked.
        from = m_events.size();
        // /proc/self is the reading process, here grep, so the lines show what a program started
        // by this shell inherits rather than the shell's own settings.
        ASSERT_EQ(write("grep -E '^Sig(Blk|Ign):' /proc/self/status"), "ok null");
        ASSERT_TRUE(m_events.wait_for("SigIgn:", from));
        ASSERT_TRUE(m_events.wait_for("\n", m_events.output().find("SigIgn:", from)));
        // Both start with all bits set, so a value that was never read cannot pass for an empty
        // signal set.
        unsigned long long blocked = ~0ull;
        unsigned long long ignored = ~0ull;
        auto output = m_events.output();
        // Parsing starts at the remembered offset, where grep's first line begins, because the
        // earlier waits consumed everything up to the prompt. A blank in the format matches the
        // tab and the line feed between the figures, and both numbers must be read for the result
        // to be 2.
        ASSERT_EQ(std::sscanf(output.c_str() + from, "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2) << output;
        EXPECT_EQ(zorva::testing::without_libc_signals(ignored), 0u) << std::hex << ignored;
        EXPECT_EQ(blocked, 0u) << std::hex << blocked;
    }

    TEST_F(TerminalSession, AnInterruptReachesNeitherBackgroundJobsNorProgramsThatLeftTheGroup)
    {
        ASSERT_EQ(start(m_folder.path()), "ok null");
        // The first sleep stays in the shell's group as a background job. setsid moves the second
        // into a session and group of its own, so the two test different reasons for being spared.
        ASSERT_EQ(write("sleep 60 & echo background-$!; setsid sleep 60 & echo detached-$!"), "ok null");
        ASSERT_TRUE(m_events.wait_for("detached-"));
        ASSERT_TRUE(m_events.wait_for("\n", m_events.output().find("detached-")));
        auto pid_after = [&](std::string_view label) {
            auto output = m_events.output();
            auto at = output.find(label) + label.size();
            return std::stoi(output.substr(at, output.find('\n', at) - at));
        };
        int background = pid_after("background-");
        int detached = pid_after("detached-");
        // The shell answers with its number before setsid has run in it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // A group id equal to its own process id is the sign that setsid has taken effect.
        // Checking earlier would find the process still in the shell's group.
        while (::getpgid(detached) != detached && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(::getpgid(detached), detached);
        // Both are alive, and neither is a program the shell waits for.
        EXPECT_EQ(terminal_running_programs(shell_pid()), std::vector<int> {});

        // A shell that runs nothing writes a fresh prompt and reads on.
        const auto prompt = m_folder.path().string() + "> ";
        auto from = m_events.size();
        ASSERT_EQ(call("terminal_session_interrupt"), "ok null");
        ASSERT_EQ(write("echo still-here"), "ok null");
        // The order is the point: a fresh prompt from the interrupt, then the answer to the line,
        // then the prompt after it. A shell ended by the interrupt would print none of this.
        ASSERT_TRUE(m_events.wait_for(prompt + "still-here\n" + prompt, from)) << m_events.output();
        // A shell without job control starts background jobs with the interrupt ignored, so this
        // one survives although it shares the shell's group.
        EXPECT_EQ(::kill(background, 0), 0) << "the background job ignores the interrupt";
        EXPECT_EQ(::kill(detached, 0), 0);
        ::kill(background, SIGKILL);
        ::kill(detached, SIGKILL);
    }

    TEST_F(TerminalSession, AnInterruptWithoutARunningShell)
    {
        EXPECT_EQ(call("terminal_session_interrupt"), "error \"No active terminal session. Open the terminal first.\"");
        // -1 is also what shell_pid gives without a session, so it must be taken as no shell and
        // yield an empty list.
        EXPECT_TRUE(terminal_running_programs(-1).empty());
        ASSERT_EQ(start(m_folder.path()), "ok null");
        ASSERT_EQ(write("exit"), "ok null");
        // wait_for_end leaves the session in place, so the next call meets a stored session whose
        // process has ended, unlike the first call of this test, which found none.
        ASSERT_TRUE(wait_for_end());
        // The ended shell has been reaped: nothing is signalled, whatever now has its number.
        EXPECT_EQ(call("terminal_session_interrupt"), "ok null");
    }

    TEST_F(TerminalSession, ACharacterSplitBetweenReadsArrivesWhole)
    {
        ASSERT_EQ(start(m_folder.path()), "ok null");
        // The euro sign's first byte, a pause long enough for the reader to take it alone, the rest.
        ASSERT_EQ(write(R"(printf 'cost \342'; sleep 0.3; printf '\202\254 end\n')"), "ok null");
        ASSERT_TRUE(m_events.wait_for(" end\n"));
        auto output = m_events.output();
        // The euro sign is the bytes E2 82 AC, written above in octal as 342, 202 and 254.
        // Decoding each read alone would turn the parts into replacement characters, which the
        // next line rules out.
        EXPECT_NE(output.find("cost \u20AC end\n"), std::string::npos) << output;
        EXPECT_EQ(output.find("\uFFFD"), std::string::npos) << output;
        // An event that ends in "cost " shows that the first byte had been read and was held back.
        // Without such an event the whole sign may have come in one read, and the checks above
        // would pass for the wrong reason.
        bool split = false;
        for (const auto& chunk : m_events.chunks())
            split = split || chunk.ends_with("cost ");
        EXPECT_TRUE(split) << "the bytes came in one read; the test proved nothing";
    }

    TEST_F(TerminalSession, AFloodOfOutputArrivesWholeAndInOrderInBoundedEvents)
    {
        ASSERT_EQ(start(m_folder.path()), "ok null");
        ASSERT_EQ(write("yes 0123456789 | head -c 3000000; echo; echo flood-done"), "ok null");
        ASSERT_TRUE(m_events.wait_for("flood-done\n", 0, std::chrono::seconds(60)));
        std::string expected;
        // Rebuilds what head lets through. A line has 11 bytes, so 272727 lines make 2999997 and
        // three more bytes, "012", fill the count. The loop overshoots to 3000008 and resize drops
        // the last 8. The first echo then ends the cut line.
        while (expected.size() < 3'000'000)
            expected += "0123456789\n";
        expected.resize(3'000'000);
        expected += "\nflood-done\n";
        auto output = m_events.output();
        EXPECT_NE(output.find(expected), std::string::npos) << "bytes were lost or reordered";
        // Compares with the default bound, so a flood must be spread over several events however
        // fast it comes.
        for (const auto& chunk : m_events.chunks())
            EXPECT_LE(chunk.size(), TerminalGathering {}.max_bytes);
    }

    // A scripted pipe: bytes that are there at once, and gaps longer than the gathering time.
    struct ScriptedOutput {
        // The text matters for Bytes alone. It must not be empty there, since read would return an
        // empty string, which stands for the end of the stream.
        struct Step {
            enum class Kind { Bytes, Gap, Failure } kind;
            std::string bytes;
        };
        std::vector<Step> steps;
        // Index of the next step. It moves on when a step is used up, so a script serves for one
        // run.
        std::size_t at = 0;

        // Returns at most max_bytes from a single step and never joins two steps. Past the last
        // step it gives an empty string, the end of the stream. A failure does not advance, so
        // reading again would fail again and the steps behind it stay out of reach.
        core::Result<std::string> read(std::size_t max_bytes)
        {
            // A blocking read waits through a gap.
            while (at < steps.size() && steps[at].kind == Step::Kind::Gap)
                ++at;
            if (at == steps.size())
                return std::string();
            if (steps[at].kind == Step::Kind::Failure)
                return core::fail_text("Input/output error (os error 5)");
            auto& bytes = steps[at].bytes;
            // What does not fit stays for the next read: asking for 2 bytes of "4567" gives "45"
            // and leaves "67".
            std::string taken = bytes.substr(0, max_bytes);
            bytes.erase(0, taken.size());
            if (bytes.empty())
                ++at;
            return taken;
        }
        // False means nothing came within the timeout. The gap is used up by that answer, so two
        // gaps in a row take two waits. The end of the script and a failure answer true, because a
        // read would return at once there. The timeout itself is ignored, which keeps the tests
        // independent of the clock.
        core::Result<bool> wait(std::chrono::nanoseconds)
        {
            if (at < steps.size() && steps[at].kind == Step::Kind::Gap) {
                ++at;
                return false;
            }
            return true;
        }
    };

    // Pages busy with each event for `busy_checks` looks that do not wait; a wait for them ends
    // with their answer when they `answer`, otherwise the waiting gives up.
    struct ScriptedPages {
        // How many looks in a row find the pages busy after each event; 0 means they are done at
        // the first look.
        int busy_checks = 0;
        bool answer = true;
        // Set by each event and cleared by a look or a wait that finds the pages done. The count
        // in left is refilled with every event.
        bool busy = false;
        int left = 0;
        std::vector<std::string> log;
        // The first function receives an event, the second tells whether the pages have taken it.
        // Both work on this object through its address, so it has to outlive the sink made from
        // it.
        TerminalOutputSink sink()
        {
            return {
                [this](std::string text) {
                    log.push_back("emit " + text);
                    busy = true;
                    left = busy_checks;
                },
                [this](std::chrono::nanoseconds timeout) {
                    // A timeout of zero is a look, which is not logged. With busy_checks at 3,
                    // three looks answer false and the fourth answers true.
                    if (timeout == std::chrono::nanoseconds(0)) {
                        if (busy && left > 0) {
                            --left;
                            return false;
                        }
                        busy = false;
                        return true;
                    }
                    // A real wait is logged even when nothing was pending, and then counts as
                    // taken. If the pages do not answer, they stay busy and the wait reports that
                    // it gave up.
                    busy = busy && !answer;
                    log.push_back(busy ? "wait: gave up" : "wait: taken");
                    return !busy;
                },
            };
        }
        // Keeps the emitted texts alone, without their five-character label, for tests that do not
        // care about the waits.
        std::vector<std::string> events() const
        {
            std::vector<std::string> texts;
            for (const auto& entry : log)
                if (entry.starts_with("emit "))
                    texts.push_back(entry.substr(5));
            return texts;
        }
    };

    TEST(TerminalOutputGathering, WhatArrivesTogetherGoesAsOneEventWithinTheBound)
    {
        using Kind = ScriptedOutput::Step::Kind;
        const ScriptedOutput::Step gap { Kind::Gap, {} };
        const ScriptedOutput::Step failure { Kind::Failure, {} };
        auto bytes = [](std::string text) { return ScriptedOutput::Step { Kind::Bytes, std::move(text) }; };
        // Far above any text in these cases, so the bound plays no part where it is used.
        constexpr std::size_t kLarge = 1 << 20;
        struct Case {
            std::string name;
            std::vector<ScriptedOutput::Step> steps;
            std::size_t max_bytes;
            std::vector<std::string> events;
        };
        // Cutting at 4 bytes would split "ab€!" after E2 82. The unfinished sign is held back, so
        // "ab" goes first, and the sign's 3 bytes plus "!" fill the next event exactly. Bytes that
        // can never become a character turn into a replacement character. Two bytes left over at
        // the end of the stream give one such character, in an event of its own.
        const Case cases[] = {
            { "small writes close together", { bytes("a\n"), bytes("b\n"), bytes("c\n") }, kLarge, { "a\nb\nc\n" } },
            { "a gap ends an event", { bytes("a"), bytes("b"), gap, bytes("c"), gap, gap, bytes("d") }, kLarge, { "ab", "c", "d" } },
            { "the bound cuts a long run", { bytes("0123"), bytes("4567"), bytes("89ab"), bytes("cdef") }, 6,
                { "012345", "6789ab", "cdef" } },
            { "a character cut at the bound goes whole with the next event", { bytes("ab\xE2\x82\xAC!") }, 4, { "ab", "\u20AC!" } },
            { "a character cut by a gap", { bytes("x\xE2"), gap, bytes("\x82\xAC") }, kLarge, { "x", "\u20AC" } },
            { "invalid bytes", { bytes("\xFF\n"), gap, bytes("\x82") }, kLarge, { "\uFFFD\n", "\uFFFD" } },
            { "an incomplete character at the end of the stream", { bytes("a\xE2\x82") }, kLarge, { "a", "\uFFFD" } },
            { "a failed read ends the stream after what came before", { bytes("a"), failure, bytes("lost") }, kLarge, { "a" } },
            { "a failed read after a gap", { bytes("a"), gap, failure }, kLarge, { "a" } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Reading uses up the script, so each case runs on its own copy of the steps.
            ScriptedOutput script { c.steps };
            TerminalOutputSource source {
                [&script](std::size_t max_bytes) { return script.read(max_bytes); },
                [&script](std::chrono::nanoseconds timeout) { return script.wait(timeout); },
            };
            // With its default of no busy looks the pages never hold anything back, which leaves
            // gaps, the bound and the end of the stream to shape the events.
            ScriptedPages pages;
            // Time never runs out here: only the script's gaps end an event.
            forward_terminal_output(source, pages.sink(), { std::chrono::hours(1), c.max_bytes, std::chrono::hours(1) });
            EXPECT_EQ(pages.events(), c.events);
        }
    }

    TEST(TerminalOutputGathering, WhileThePagesAreBusyOutputGathersAndAFullEventWaitsForThem)
    {
        using Kind = ScriptedOutput::Step::Kind;
        const ScriptedOutput::Step gap { Kind::Gap, {} };
        auto bytes = [](std::string text) { return ScriptedOutput::Step { Kind::Bytes, std::move(text) }; };
        struct Case {
            std::string name;
            std::vector<ScriptedOutput::Step> steps;
            std::size_t max_bytes;
            int busy_checks;
            bool answer;
            std::vector<std::string> log;
        };
        // In the second case b and c are both read while the looks still find the pages busy, so
        // they leave together as "bc". With a bound of 2 every read fills an event, which must
        // wait before it goes. The first wait is "taken" because no event is pending yet. Pages
        // that do not answer make later waits give up, but the event is sent all the same and
        // nothing is lost.
        const Case cases[] = {
            { "pages that are done at once get each write alone", { bytes("a"), gap, bytes("b"), gap, bytes("c") }, 64, 0, true,
                { "read a", "emit a", "read b", "emit b", "read c", "emit c" } },
            { "what comes while the pages are busy goes in one event", { bytes("a"), bytes("b"), gap, bytes("c"), gap, bytes("d") },
                64, 3, true, { "read a", "emit a", "read b", "read c", "emit bc", "read d", "emit d" } },
            { "a full event waits for the pages, reading nothing meanwhile", { bytes("ab"), bytes("cd"), bytes("ef") }, 2, 5, true,
                { "read ab", "wait: taken", "emit ab", "read cd", "wait: taken", "emit cd", "read ef", "wait: taken", "emit ef" } },
            { "pages that never answer slow the output without stopping it", { bytes("ab"), bytes("cd"), bytes("ef") }, 2, 5, false,
                { "read ab", "wait: taken", "emit ab", "read cd", "wait: gave up", "emit cd", "read ef", "wait: gave up", "emit ef" } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ScriptedPages pages;
            pages.busy_checks = c.busy_checks;
            pages.answer = c.answer;
            ScriptedOutput script { c.steps };
            TerminalOutputSource source {
                [&](std::size_t max_bytes) {
                    auto read = script.read(max_bytes);
                    // The empty read that marks the end of the stream is not logged, so the
                    // expected logs hold just the data.
                    if (read.ok() && !read.value().empty())
                        pages.log.push_back("read " + read.value());
                    return read;
                },
                [&script](std::chrono::nanoseconds timeout) { return script.wait(timeout); },
            };
            // The gathering time is over at once; how long the pages take is counted in looks.
            forward_terminal_output(source, pages.sink(), { std::chrono::nanoseconds(0), c.max_bytes, std::chrono::hours(1) });
            // Comparing one common log checks the order between reads, waits and events, for
            // instance that nothing is read between a wait and the event it holds up.
            EXPECT_EQ(pages.log, c.log);
        }
    }

    TEST(TerminalLineBytes, EndsEveryLineAsItsShellExpects)
    {
        struct Case {
            std::string_view line;
            bool powershell;
            std::string_view sent;
        };
        // For PowerShell a line that already ends in a line feed stays as it is; others get \r\n.
        // For the other shell a final \r\n shrinks to \n. A lone \r at the end is no line ending
        // there, so "ls\r" keeps it and gains a \n.
        const Case cases[] = {
            { "dir", true, "dir\r\n" },
            { "dir\n", true, "dir\n" },
            { "dir\r\n", true, "dir\r\n" },
            { "", true, "\r\n" },
            { "a\r\nb", true, "a\r\nb\r\n" }, // nothing inside the line changes
            { "ls", false, "ls\n" },
            { "ls\n", false, "ls\n" },
            { "ls\r\n", false, "ls\n" },
            { "", false, "\n" },
            { "ls\r", false, "ls\r\n" },
        };
        for (const auto& c : cases) {
            // The debug form prints \r and \n as escapes, so a failing case can be told from its
            // neighbours in the trace.
            SCOPED_TRACE(fmt::format("{:?} {}", c.line, c.powershell));
            EXPECT_EQ(terminal_line_bytes(c.line, c.powershell), c.sent);
        }
    }

    TEST(TerminalState, CommandsWithoutTheStateAnswerAnError)
    {
        // Built by hand instead of through the fixture, because the fixture's SetUp provides the
        // state. Registering the commands alone must not be enough for them to work, but calling
        // one has to give an error answer.
        core::AppContext app(core::AppPaths {});
        core::CommandRegistry registry;
        register_system_commands(registry);
        auto answer = core::invoke_and_wait(registry, app, "terminal_session_kill", core::JsonValue::object());
        // Separates no answer at all from an answer that reports failure, and guards the access
        // below.
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->ok);
    }

} // namespace
} // namespace zorva::system
