#include "core/worker_pool.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace zorva::core {

WorkerPool::WorkerPool(std::size_t threads)
{
    threads = std::max<std::size_t>(threads, 1);
    m_threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool()
{
    std::deque<Entry> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        std::deque<Entry> kept;
        for (auto& entry : m_queue)
            (entry.at_shutdown == AtShutdown::Finish ? kept : dropped).push_back(std::move(entry));
        m_queue = std::move(kept);
    }
    m_wake.notify_all();
    // Destroyed outside the lock: a task's captures may post to the pool when they go.
    dropped.clear();
    for (auto& thread : m_threads)
        thread.join();
}

void WorkerPool::post(Task task, AtShutdown at_shutdown)
{
    {
        std::lock_guard lock(m_mutex);
        if (!(m_stopping && at_shutdown == AtShutdown::Drop)) {
            m_queue.push_back(Entry { std::move(task), at_shutdown });
            task = Task();
        }
    }
    m_wake.notify_one();
    // A refused task (if any) is destroyed here, outside the lock.
}

void WorkerPool::run()
{
    for (;;) {
        Entry entry;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            entry = std::move(m_queue.front());
            m_queue.pop_front();
        }
        try {
            if (entry.task)
                entry.task();
        } catch (const std::exception& error) {
            // A task answers through its own reply; one that throws must not take the pool down.
            std::fprintf(stderr, "worker task failed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "worker task failed\n");
        }
    }
}

} // namespace zorva::core
