#include "core/worker_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace zorva::core {
namespace {

// Waits until `done` holds or a generous deadline passes.
template <typename Predicate>
bool wait_until(std::mutex& mutex, std::condition_variable& changed, Predicate done)
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), done);
}

TEST(WorkerPool, RunsPostedWorkOnItsThreads)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::thread::id> threads;
    int done = 0;
    WorkerPool pool(3);
    for (int i = 0; i < 50; ++i)
        pool.post([&] {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            ++done;
            changed.notify_all();
        });
    EXPECT_TRUE(wait_until(mutex, changed, [&] { return done == 50; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(WorkerPool, RunsTasksInParallel)
{
    // Two tasks that each wait for the other can only finish on two threads.
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    std::atomic<int> finished = 0;
    {
        WorkerPool pool(2);
        for (int i = 0; i < 2; ++i)
            pool.post([&] {
                std::unique_lock lock(mutex);
                ++arrived;
                changed.notify_all();
                if (changed.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == 2; }))
                    ++finished;
            });
    }
    EXPECT_EQ(finished, 2);
}

TEST(WorkerPool, ShutdownFinishesFinishWorkAndDropsTheRest)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    bool started = false;
    std::atomic<int> finished = 0;
    std::atomic<int> dropped_ran = 0;
    // Runs its action when the task that holds it is destroyed.
    struct OnDestroy {
        std::function<void()> action;
        OnDestroy(std::function<void()> a)
            : action(std::move(a))
        {
        }
        OnDestroy(OnDestroy&& other) noexcept
            : action(std::exchange(other.action, nullptr))
        {
        }
        ~OnDestroy()
        {
            if (action)
                action();
        }
    };
    {
        WorkerPool pool(1);
        // Hold the only thread so that the rest stays queued until shutdown has sorted the queue.
        pool.post([&] {
            std::unique_lock lock(mutex);
            started = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        });
        ASSERT_TRUE(wait_until(mutex, changed, [&] { return started; }));
        pool.post([&] { ++finished; }, AtShutdown::Finish);
        // Dropping this task is what lets the first one go on, so Finish work runs after the sort.
        pool.post([&, guard = OnDestroy([&] {
            std::lock_guard lock(mutex);
            release = true;
            changed.notify_all();
        })] { ++dropped_ran; },
            AtShutdown::Drop);
        pool.post([&] { ++finished; });
    }
    EXPECT_TRUE(release);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(dropped_ran, 0);
}

TEST(WorkerPool, SurvivesATaskThatThrows)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool ran = false;
    WorkerPool pool(1);
    pool.post([] { throw std::runtime_error("boom"); });
    pool.post([&] {
        std::lock_guard lock(mutex);
        ran = true;
        changed.notify_all();
    });
    EXPECT_TRUE(wait_until(mutex, changed, [&] { return ran; }));
}

} // namespace
} // namespace zorva::core
