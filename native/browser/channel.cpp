/*
 * Supplies the real clock for the pumping waits as one shared object, built on first use, whose
 * sleep blocks the calling thread.
 */
#include "browser/channel.h"

#include <thread>

namespace zorva::browser {

namespace {
class SystemWaitClock final : public WaitClock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};
}

WaitClock& system_wait_clock()
{
    static SystemWaitClock clock;
    return clock;
}

} // namespace zorva::browser
