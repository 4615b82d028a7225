#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "core/json_value.h"
#include "core/task.h"

namespace zorva::core {

class WorkerPool;

// Where the application keeps its files. A folder the platform could not give is nullopt,
// and commands that need it answer "unknown path".
struct AppPaths {
    std::optional<std::filesystem::path> app_data;       // roaming application-data folder + identifier
    std::optional<std::filesystem::path> local_app_data; // local application-data folder + identifier
    std::filesystem::path resources;                     // the folder the program's resources are in
};

// Receives events for the pages. Callable from any thread; the shell delivers them on its main loop.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, JsonValue payload) = 0;
    // Like emit; `taken` then runs, on any thread, once every page that listens has run its
    // listeners with the event (at once where the sink cannot tell), so that a producer faster
    // than the pages can wait for them instead of queueing without end.
    virtual void emit_then(std::string_view event, JsonValue payload, std::function<void()> taken)
    {
        emit(event, std::move(payload));
        taken();
    }
};

// Hands work to the application's main loop: "run there, answer here". Any thread may post; the
// task runs later on the main loop, never inside post(). post_after is a main-loop timer.
class Poster {
public:
    virtual ~Poster() = default;
    virtual void post(Task task) = 0;
    virtual void post_after(std::chrono::milliseconds delay, Task task) = 0;
};

// The application handle that commands receive from the shell: paths, the worker pool, the event
// sink and the services that other layers provide (the managed state, the shell's windows).
class AppContext {
public:
    explicit AppContext(AppPaths paths, std::size_t worker_threads = 4);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    const AppPaths& paths() const { return m_paths; }
    WorkerPool& pool() { return *m_pool; }

    // Without a shell, events go nowhere.
    EventSink& events() { return m_events ? *m_events : m_null_events; }
    void set_event_sink(EventSink* sink) { m_events = sink; }

    // The shell's main loop. Without one (zorva-invoke, unit tests) posted work runs at once on the
    // posting thread and a timer's task is dropped, since nothing waits for it there.
    Poster& poster() { return *m_poster.load(); }
    // Main loop only, before the first command, and again when the loop is gone (nullptr): from
    // then on posted work is dropped, because whoever it answers has gone with the loop.
    void set_poster(Poster* poster) { m_poster.store(poster ? poster : &m_closed_poster); }

    // At most one service per type, owned by the context. Main loop only (set-up happens before
    // any command runs).
    template<typename T>
    T& provide(std::shared_ptr<T> service)
    {
        T& reference = *service;
        m_services[std::type_index(typeid(T))] = std::move(service);
        return reference;
    }
    // nullptr when nothing was provided (for example the window services under zorva-invoke).
    template<typename T>
    T* service() const
    {
        auto found = m_services.find(std::type_index(typeid(T)));
        return found == m_services.end() ? nullptr : static_cast<T*>(found->second.get());
    }

private:
    struct NullEvents final : EventSink {
        void emit(std::string_view, JsonValue) override { }
    };
    struct InlinePoster final : Poster {
        void post(Task task) override { task(); }
        void post_after(std::chrono::milliseconds, Task) override { }
    };
    struct ClosedPoster final : Poster {
        void post(Task) override { }
        void post_after(std::chrono::milliseconds, Task) override { }
    };
    InlinePoster m_inline_poster;
    ClosedPoster m_closed_poster;
    std::atomic<Poster*> m_poster { &m_inline_poster };
    AppPaths m_paths;
    std::unique_ptr<WorkerPool> m_pool;
    EventSink* m_events = nullptr;
    NullEvents m_null_events;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_services;
};

} // namespace zorva::core
