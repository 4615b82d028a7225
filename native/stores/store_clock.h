#pragma once

#include <cstdint>
#include <functional>

#include "core/app_context.h"

namespace zorva::stores {

// The clock behind the stores' time stamps and time ranges. Without a StoreClock service in the
// application context it is the system clock; tests provide one to pin the time.
struct StoreClock {
    std::function<std::int64_t()> now_ms;
};

// Unix epoch milliseconds (UTC, the part below a millisecond dropped).
std::int64_t now_millis(const core::AppContext& app);

} // namespace zorva::stores
