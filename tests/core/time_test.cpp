/*
 * Checks the RFC 3339 text of fixed instants exactly, then the two functions that read the clock,
 * whose results can only be held to a form or to bounds.
 */
#include "core/time.h"

#include <regex>

#include <gtest/gtest.h>

namespace zorva::core {
namespace {

TEST(Rfc3339, WritesTheFewestFractionDigitsThatHoldTheTime)
{
    using namespace std::chrono;
    // 2024-02-29T23:59:58Z, a leap day.
    const sys_seconds base
        = sys_days { year { 2024 } / 2 / 29 } + hours { 23 } + minutes { 59 } + seconds { 58 };
    struct Case {
        nanoseconds fraction;
        std::string_view expected;
    };
    // The fraction grows in groups of three digits: 120 ms gives .120 and not .12, 1 µs needs six
    // digits, 5 ns needs nine, and zero drops the dot as well.
    const Case cases[] = {
        { nanoseconds { 0 }, "2024-02-29T23:59:58+00:00" },
        { milliseconds { 120 }, "2024-02-29T23:59:58.120+00:00" },
        { microseconds { 123456 }, "2024-02-29T23:59:58.123456+00:00" },
        { microseconds { 1 }, "2024-02-29T23:59:58.000001+00:00" },
        { nanoseconds { 5 }, "2024-02-29T23:59:58.000000005+00:00" },
        { nanoseconds { 999999999 }, "2024-02-29T23:59:58.999999999+00:00" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(rfc3339_from(system_clock::time_point(
                      duration_cast<system_clock::duration>(base.time_since_epoch() + c.fraction))),
            c.expected);
    }
    EXPECT_EQ(rfc3339_from(system_clock::time_point {}), "1970-01-01T00:00:00+00:00");
    // Before the epoch the fraction still counts forward from the whole second.
    EXPECT_EQ(rfc3339_from(system_clock::time_point(milliseconds { -1 })), "1969-12-31T23:59:59.999+00:00");
}

TEST(Rfc3339, NowHasTheUtcForm)
{
    // The fraction is optional, so a reading that falls on a whole second matches too.
    static const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
    EXPECT_TRUE(std::regex_match(rfc3339_now(), form)) << rfc3339_now();
}

TEST(UnixMillis, CountsFromTheEpoch)
{
    // Cut to whole milliseconds, so a second reading within the same millisecond is equal and not
    // smaller.
    auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                      .count();
    auto now = unix_millis_now();
    EXPECT_GE(now, before);
    // One minute leaves room for a slow machine, yet a result in microseconds would be far beyond
    // it.
    EXPECT_LT(now - before, 60'000);
}

} // namespace
} // namespace zorva::core
