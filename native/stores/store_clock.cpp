/*
 * Answers the time from the context's StoreClock if it holds a function, else the system's.
 */
#include "stores/store_clock.h"

#include "core/time.h"

namespace zorva::stores {

std::int64_t now_millis(const core::AppContext& app)
{
    if (auto* clock = app.service<StoreClock>(); clock && clock->now_ms)
        return clock->now_ms();
    return core::unix_millis_now();
}

} // namespace zorva::stores
