// Terminal output throughput: `yes | head -c 50M` through the session to an event listener,
// against `cat` of the same bytes to /dev/null. The storage-size walk over 100,000 files against
// `du -sb`. Prints best-of-three wall times and their ratios.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "core/process.h"
#include "system/system_commands.h"
#include "system/system_figures.h"
#include "system/terminal_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace zorva;

constexpr std::size_t kOutputBytes = 50 * 1024 * 1024;
constexpr std::string_view kMarker = "__bench_end__";

// Stands in for the page's listener: counts what arrives and watches for the end marker.
class CountingEvents final : public core::EventSink {
public:
    // The payload must hold a JSON string; it is read by reference and measured in bytes.
    // Counters, tail and flag change together under the mutex, because wait_done checks the flag
    // from the benchmark's thread.
    void emit(std::string_view, core::JsonValue payload) override
    {
        const auto& text = payload.get_ref<const std::string&>();
        std::lock_guard lock(m_mutex);
        m_bytes += text.size();
        ++m_events;
        m_tail += text;
        // The marker may be split between events, so the last 64 bytes are kept and searched.
        // "__bench" ending one event and "_end__" starting the next join here into the 13-byte
        // marker. It must lie within those 64 bytes after the trim to be found.
        if (m_tail.size() > 64)
            m_tail.erase(0, m_tail.size() - 64);
        if (m_tail.find(kMarker) != std::string::npos) {
            m_done = true;
            m_changed.notify_all();
        }
    }
    // Must run before a round's command is written: a flag left set by the round before would end
    // the next wait at once.
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_bytes = m_events = 0;
        m_tail.clear();
        m_done = false;
    }
    bool wait_done(std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before sleeping, so a marker that arrived before this call still
        // counts. False means the limit passed without it.
        return m_changed.wait_for(lock, limit, [&] { return m_done; });
    }
    std::size_t bytes() const { return m_bytes; }
    std::size_t events() const { return m_events; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_bytes = 0;
    std::size_t m_events = 0;
    std::string m_tail;
    bool m_done = false;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The time includes starting bash and waiting for it to end, not just the work of the script.
double run_shell(const std::string& script)
{
    auto start = Clock::now();
    auto output = core::run_process({ "bash", "-c", script }, std::chrono::minutes(5));
    if (!output.ok() || !output.value().status.success())
        std::fprintf(stderr, "bench: `%s` failed\n", script.c_str());
    return seconds_since(start);
}

void terminal_throughput(const fs::path& folder)
{
    // Declared before the context that holds a pointer to it, so it is destroyed after that
    // context.
    CountingEvents events;
    core::AppContext app(core::AppPaths { folder / "app", folder / "local", folder });
    app.set_event_sink(&events);
    system::provide_system_state(app);
    if (auto started = system::terminal_session_start(app, folder.string()); !started.ok()) {
        std::fprintf(stderr, "bench: %s\n", started.error().text.c_str());
        return;
    }
    // Larger than a round can take, so the first round replaces both values.
    double best_session = 1e9, best_cat = 1e9;
    std::size_t events_seen = 0, bytes_seen = 0;
    for (int round = 0; round < 3; ++round) {
        events.reset();
        auto start = Clock::now();
        // The shell runs echo only after the pipeline has ended, so the marker follows the
        // 52,428,800 bytes of output.
        auto line = fmt::format("yes | head -c {}; echo {}", kOutputBytes, kMarker);
        if (!system::terminal_session_write(app, line).ok() || !events.wait_done(std::chrono::seconds(300))) {
            std::fprintf(stderr, "bench: the session did not finish\n");
            return;
        }
        best_session = std::min(best_session, seconds_since(start));
        // These two figures come from the last round, while the times are the best of the three.
        events_seen = events.events();
        bytes_seen = events.bytes();
        // The same yes and head produce the bytes here, so both times include the cost of
        // generating them.
        best_cat = std::min(best_cat, run_shell(fmt::format("yes | head -c {} | cat > /dev/null", kOutputBytes)));
    }
    (void)system::terminal_session_kill(app);
    // The shift drops the remainder: 50 MiB plus the short marker still prints as 50. A ratio
    // above 1 means the session took longer than cat.
    std::printf("terminal: %zu MiB in %zu events: session %.3f s (%.0f MiB/s), cat %.3f s, ratio %.1f\n",
        bytes_seen >> 20, events_seen, best_session, (bytes_seen / 1048576.0) / best_session, best_cat,
        best_session / best_cat);
}

void storage_walk(const fs::path& folder)
{
    auto root = folder / "tree";
    std::string block(100, 'x');
    // Makes 100 x 10 x 100 = 100,000 files of 100 bytes, 10,000,000 bytes of content, before any
    // timing starts.
    for (int top = 0; top < 100; ++top) {
        for (int middle = 0; middle < 10; ++middle) {
            auto sub = root / fmt::format("d{}", top) / fmt::format("e{}", middle);
            fs::create_directories(sub);
            for (int leaf = 0; leaf < 100; ++leaf)
                std::ofstream(sub / fmt::format("f{}.txt", leaf)) << block;
        }
    }
    double best_walk = 1e9, best_du = 1e9;
    std::uint64_t total = 0;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        total = system::storage_size_of(root);
        best_walk = std::min(best_walk, seconds_since(start));
        best_du = std::min(best_du, run_shell(fmt::format("du -sb '{}' > /dev/null", root.string())));
    }
    std::printf("storage size: 100000 files (%llu bytes): walk %.3f s, du -sb %.3f s, ratio %.2f\n",
        static_cast<unsigned long long>(total), best_walk, best_du, best_walk / best_du);
}

} // namespace

int main()
{
    core::ignore_sigpipe();
    char pattern[] = "/tmp/zorva-bench-system-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
    // array.
    fs::path folder = mkdtemp(pattern);
    terminal_throughput(folder);
    storage_walk(folder);
    fs::remove_all(folder);
    return 0;
}
