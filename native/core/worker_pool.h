#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/task.h"

namespace zorva::core {

// What happens to queued work when the pool shuts down.
enum class AtShutdown {
    Finish, // runs before the pool is gone (a file write)
    Drop, // is destroyed unrun (a thumbnail nobody waits for)
};

// A fixed set of threads for blocking work. Tasks run in the order posted, several at a time.
class WorkerPool {
public:
    // At least one thread.
    explicit WorkerPool(std::size_t threads);
    // Waits for running tasks and for queued tasks marked Finish; queued Drop tasks are destroyed.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Any thread, pool threads included. While the pool shuts down, Finish work is still accepted
    // and Drop work is destroyed at once.
    void post(Task task, AtShutdown at_shutdown = AtShutdown::Finish);

private:
    struct Entry {
        Task task;
        AtShutdown at_shutdown = AtShutdown::Finish;
    };
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Entry> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace zorva::core
