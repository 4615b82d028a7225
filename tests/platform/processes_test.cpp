/*
 * Checks the parsers for the texts Linux gives under /proc about a process, then the functions
 * that look up live processes. The parsers take plain text and answer nullopt when the wanted part
 * is absent or malformed, so their tables need no real process. The last test uses the test
 * process itself, whose parent, group and ignored signals can be known for sure.
 */
#include "platform/processes.h"

#include <csignal>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/scoped_signals.h"

namespace zorva::platform {
namespace {

TEST(ProcessLinkText, TakesTheParentAndGroupAfterTheLastParenthesis)
{
    struct Case {
        std::string_view why;
        std::string_view text;
        std::optional<std::pair<int, int>> expected; // parent, group
    };
    // Fields count from the last closing parenthesis: the second row then leaves R 70 60, so
    // parent 70 and group 60, where the first one would give 1 and 1. In the last row 6z must not
    // pass as 6.
    const Case cases[] = {
        { "plain", "4242 (sleep) S 4200 4100 4100 0 -1 4194304 90 0\n", std::pair { 4200, 4100 } },
        // A program may name itself with spaces and parentheses.
        { "name with ') S 1 1 '", "77 (a) S 1 1 (b) R 70 60 60 0\n", std::pair { 70, 60 } },
        { "no name", "77 S 70 60", std::nullopt },
        { "cut after the parent", "77 (x) S 70", std::nullopt },
        { "a group that is no number", "77 (x) S 70 6z 0", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto link = parse_process_link(77, c.text);
        // A mismatch stops the test here, before an empty optional is dereferenced.
        ASSERT_EQ(link.has_value(), c.expected.has_value());
        if (link) {
            EXPECT_EQ(link->parent, c.expected->first);
            EXPECT_EQ(link->group, c.expected->second);
        }
    }
}

TEST(IgnoredSignalsText, ReadsTheHexMaskOfItsOwnLine)
{
    // Signal n is bit n - 1, so 0x1006, with bits 1, 2 and 12, means signals 2, 3 and 13. SigBlk
    // comes first with another value, to show that the right line is used.
    EXPECT_EQ(parse_ignored_signals(
                  "Name:\tsh\nSigBlk:\t0000000000000002\nSigIgn:\t0000000000001006\nSigCgt:\t0\n"),
        0x1006u);
    EXPECT_EQ(parse_ignored_signals("SigIgn:\t8000000000000000"), 0x8000000000000000u);
    EXPECT_EQ(parse_ignored_signals("SigBlk:\t0000000000000002\n"), std::nullopt);
    // A line without digits gives nullopt, not 0, which would mean that no signal is ignored.
    EXPECT_EQ(parse_ignored_signals("SigIgn:\t\n"), std::nullopt);
}

TEST(SignalMaskText, ReadsTheNamedLineOnly)
{
    const std::string_view status = "SigQ:\t0/1\nSigPnd:\t0000000000000000\nShdPnd:\t0000000000000002\n"
                                    "SigBlk:\t0\nSigIgn:\t1000\nSigCgt:\t0000000180004002\n";
    // Bit 32 is set in this mask, so a 32-bit result would lose it.
    EXPECT_EQ(parse_signal_mask(status, "SigCgt"), 0x180004002u);
    EXPECT_EQ(parse_signal_mask(status, "ShdPnd"), 0x2u);
    EXPECT_EQ(parse_signal_mask(status, "SigPnd"), 0u);
    // A name is matched whole: "Sig" is no line's name.
    EXPECT_EQ(parse_signal_mask(status, "Sig"), std::nullopt);
}

TEST(SystemCallText, NamesTheCallOfASleepingProcessOnly)
{
    struct Case {
        std::string_view why;
        std::string_view text;
        std::optional<std::pair<long, std::uint64_t>> expected;
    };
    // Call number 0 is a real call, so only the optional tells it from no call at all; -1 marks a
    // sleep outside any call. Arguments are hexadecimal and 64 bits wide: sixteen f digits give
    // ~0.
    const Case cases[] = {
        { "a read of descriptor 0", "0 0x0 0x560f4f38cc20 0x2000 0x0 0x0 0x0 0x7ffde395cf18 0x7f742b5162ad\n",
            std::pair { 0L, 0ull } },
        { "a wait with its first argument", "61 0xffffffffffffffff 0x7ffc 0x0 0x0 0x0 0x0 0x7ffc 0x7f\n",
            std::pair { 61L, ~0ull } },
        { "not asleep", "running\n", std::nullopt },
        { "asleep outside any call", "-1 0x7ffde395cf18 0x7f742b5162ad\n", std::nullopt },
        { "empty", "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto call = parse_system_call(c.text);
        ASSERT_EQ(call.has_value(), c.expected.has_value());
        if (call) {
            EXPECT_EQ(call->number, c.expected->first);
            EXPECT_EQ(call->first_argument, c.expected->second);
        }
    }
}

TEST(SystemProcesses, ThisProcessIsListedWithItsParentGroupAndIgnoredSignals)
{
    auto self = read_process_link(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->parent, ::getppid());
    EXPECT_EQ(self->group, ::getpgrp());
    bool listed = false;
    for (const auto& link : list_process_links())
        listed = listed || (link.pid == ::getpid() && link.parent == ::getppid());
    EXPECT_TRUE(listed);

    zorva::testing::ScopedInheritedSignals inherited({ SIGQUIT }, {});
    EXPECT_TRUE(ignores_signal(::getpid(), SIGQUIT));
    EXPECT_FALSE(ignores_signal(::getpid(), SIGUSR2));
    // No process has the id -1, so the lookups must answer empty and false.
    EXPECT_FALSE(read_process_link(-1));
    EXPECT_FALSE(ignores_signal(-1, SIGQUIT));
}

} // namespace
} // namespace zorva::platform
