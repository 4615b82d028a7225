#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zorva::core {

// The current UTC time as RFC 3339, e.g. "2026-03-01T09:15:02.123+00:00". The fraction is left out
// when the time has none and is otherwise written with 3, 6 or 9 digits, the fewest that hold it.
std::string rfc3339_now();
std::string rfc3339_from(std::chrono::system_clock::time_point time);

// Milliseconds since the Unix epoch (whole milliseconds of the fraction); a clock before 1970 gives 0.
std::int64_t unix_millis_now();

} // namespace zorva::core
