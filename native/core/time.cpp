/*
 * Turns clock readings into RFC 3339 UTC text or a Unix millisecond count, taking "now" from the
 * system clock, so successive results can go backwards when that clock is set.
 */
#include "core/time.h"

#include <ctime>

#include <fmt/format.h>

namespace zorva::core {

std::string rfc3339_from(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
    // Rounding down, not towards zero, keeps nanos in 0..999999999 before 1970 too: -0.5 s becomes
    // second -1 plus 500000000 ns, printed as 23:59:59.500.
    auto seconds = floor<std::chrono::seconds>(since_epoch);
    auto nanos = (since_epoch - seconds).count();

    std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm parts {};
    ::gmtime_r(&whole, &parts);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", parts.tm_year + 1900,
        parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    if (nanos != 0) {
        // The widest unit that divides evenly decides the width: 120000000 ns gives ".120", 1000
        // ns gives ".000001" and 1500 ns gives ".000001500".
        if (nanos % 1'000'000 == 0)
            text += fmt::format(".{:03}", nanos / 1'000'000);
        else if (nanos % 1'000 == 0)
            text += fmt::format(".{:06}", nanos / 1'000);
        else
            text += fmt::format(".{:09}", nanos);
    }
    text += "+00:00";
    return text;
}

std::string rfc3339_now()
{
    return rfc3339_from(std::chrono::system_clock::now());
}

std::int64_t unix_millis_now()
{
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                      .count();
    return millis < 0 ? 0 : static_cast<std::int64_t>(millis);
}

} // namespace zorva::core
