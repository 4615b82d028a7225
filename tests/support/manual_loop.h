#pragma once

// A main loop for tests: posted tasks wait until the test turns the loop, and timers fire only when
// the test moves the loop's clock.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "core/app_context.h"

namespace zorva::testing {

class ManualLoop final : public core::Poster {
public:
    void post(core::Task task) override
    {
        std::lock_guard lock(m_mutex);
        m_ready.push_back(std::move(task));
        m_posted.notify_all();
    }
    void post_after(std::chrono::milliseconds delay, core::Task task) override
    {
        std::lock_guard lock(m_mutex);
        m_timers.emplace(std::pair { m_now + delay, m_next_timer++ }, std::move(task));
    }

    // Runs what is posted, also what those tasks post, until nothing is left. The number run.
    int drain()
    {
        int ran = 0;
        for (;;) {
            std::vector<core::Task> now;
            {
                std::lock_guard lock(m_mutex);
                now.swap(m_ready);
            }
            if (now.empty())
                return ran;
            for (auto& task : now)
                task();
            ran += static_cast<int>(now.size());
        }
    }

    // Moves the clock on by `step`, firing the timers that fall due in time order and draining
    // after each.
    void advance(std::chrono::milliseconds step)
    {
        auto until = m_now + step;
        drain();
        for (;;) {
            core::Task task;
            {
                std::lock_guard lock(m_mutex);
                if (m_timers.empty() || m_timers.begin()->first.first > until)
                    break;
                m_now = m_timers.begin()->first.first;
                task = std::move(m_timers.begin()->second);
                m_timers.erase(m_timers.begin());
            }
            task();
            drain();
        }
        m_now = until;
    }

    // Drains, then moves the clock from timer to timer until `condition` holds or no timer is left.
    bool run_until(const std::function<bool()>& condition)
    {
        drain();
        while (!condition()) {
            std::chrono::milliseconds next;
            {
                std::lock_guard lock(m_mutex);
                if (m_timers.empty())
                    return false;
                next = m_timers.begin()->first.first - m_now;
            }
            advance(next);
        }
        return true;
    }

    // Blocks until some task has been posted from another thread (or one is waiting already).
    void wait_for_post()
    {
        std::unique_lock lock(m_mutex);
        m_posted.wait(lock, [&] { return !m_ready.empty(); });
    }

    std::chrono::milliseconds now() const { return m_now; }
    std::size_t pending_timers() const
    {
        std::lock_guard lock(m_mutex);
        return m_timers.size();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::vector<core::Task> m_ready;
    std::map<std::pair<std::chrono::milliseconds, int>, core::Task> m_timers;
    std::chrono::milliseconds m_now { 0 };
    int m_next_timer = 0;
};

} // namespace zorva::testing
