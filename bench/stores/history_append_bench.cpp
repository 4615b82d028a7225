// history_append against stores of 1,000, 10,000 and 100,000 entries. The store is one JSON file
// read, parsed, re-serialised and replaced whole on every append, so the cost grows with the store;
// beside it: our parse and re-serialise alone, and Python's json doing the same to the same file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/process.h"
#include "core/registry.h"
#include "stores/history_store.h"
#include "stores/stores_commands.h"

namespace {

namespace fs = std::filesystem;
using namespace zorva;

struct Bench {
    fs::path folder;
    std::optional<core::AppContext> app;
    core::CommandRegistry registry;

    Bench()
    {
        char pattern[] = "/tmp/zorva-bench-stores-XXXXXX";
        folder = mkdtemp(pattern);
        setenv("APPDATA", (folder / "roaming").c_str(), 1);
        app.emplace(core::AppPaths { folder / "roaming" / "com.veltrane.desktop", folder / "local", folder });
        stores::register_stores_commands(registry);
    }
    ~Bench() { fs::remove_all(folder); }

    fs::path history() const { return folder / "roaming" / "ZORVA" / "config" / "history.json"; }
};

Bench& bench()
{
    static Bench instance;
    return instance;
}

// The file a store of `count` entries is written as (about 190 bytes an entry).
std::string history_text(std::int64_t count)
{
    stores::BrowserGlobalHistoryStore store;
    store.entries.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        store.entries.push_back({ fmt::format("{:08x}-1c2d-4e5f-8a9b-0c1d2e3f4a5b", i),
            fmt::format("https://example.org/articles/{}/read?ref=home&page={}", i, i % 7),
            fmt::format("Article {} \u2014 caf\u00e9 notes", i), 1'700'000'000'000 - i * 60'000 });
    return core::write_json_text(store, core::JsonStyle::Pretty);
}

void put_history(const std::string& text)
{
    fs::create_directories(bench().history().parent_path());
    std::ofstream(bench().history(), std::ios::binary | std::ios::trunc) << text;
}

void history_append(benchmark::State& state)
{
    const auto text = history_text(state.range(0));
    const auto arguments
        = core::parse_json(R"({"url":"https://example.org/new","title":"New page"})").take_value();
    for (auto _ : state) {
        state.PauseTiming();
        put_history(text); // every append starts from the same store
        state.ResumeTiming();
        auto answer = core::invoke_and_wait(bench().registry, *bench().app, "history_append", arguments);
        if (!answer || !answer->ok) {
            state.SkipWithError("history_append failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["file_bytes"] = static_cast<double>(text.size());
}

// The parse and the re-serialisation of an append, without the file system.
void parse_and_write(benchmark::State& state)
{
    const auto text = history_text(state.range(0));
    for (auto _ : state) {
        auto store = core::read_json_text<stores::BrowserGlobalHistoryStore>(text);
        auto out = core::write_json_text(store.value(), core::JsonStyle::Pretty);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// A command's answer carrying one long text (a file's content, say): lines of plain text with a
// break every 80 bytes and a quoted word in every tenth line.
std::string answer_text(std::int64_t bytes)
{
    std::string text;
    text.reserve(static_cast<std::size_t>(bytes));
    for (int line = 0; static_cast<std::int64_t>(text.size()) < bytes; ++line) {
        text += line % 10 == 0 ? "Lorem ipsum dolor sit amet, \"consectetur\" adipiscing elit, caf\u00e9 sed do eiu\n"
                               : "Lorem ipsum dolor sit amet, consectetur adipiscing elit, caf\u00e9 sed do eiusmod\n";
    }
    text.resize(static_cast<std::size_t>(bytes));
    return text;
}

void quote_answer_text(benchmark::State& state)
{
    const auto text = answer_text(state.range(0));
    for (auto _ : state) {
        auto out = core::json_quote(text);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The writer's former string loop, kept here as the reference the run-wise appending of
// quote_answer_text is measured against in the same run: every byte appended to the member text.
class ByteByByteWriter {
public:
    [[gnu::noinline]] void string(std::string_view text)
    {
        m_out += '"';
        for (char c : text) {
            switch (c) {
            case '"':
                m_out += "\\\"";
                break;
            case '\\':
                m_out += "\\\\";
                break;
            case '\n':
                m_out += "\\n";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    m_out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
                else
                    m_out += c;
            }
        }
        m_out += '"';
    }
    std::string take() { return std::move(m_out); }

private:
    std::string m_out;
};

void quote_byte_by_byte(benchmark::State& state)
{
    const auto text = answer_text(state.range(0));
    for (auto _ : state) {
        ByteByByteWriter writer;
        writer.string(text);
        auto out = writer.take();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

constexpr const char* kPythonScript = R"(
import json, sys, time
text = open(sys.argv[1], encoding="utf-8").read()
times = []
for _ in range(int(sys.argv[2])):
    start = time.process_time()
    out = json.dumps(json.loads(text), indent=2, ensure_ascii=False)
    times.append(time.process_time() - start)
times.sort()
print(times[len(times) // 2])
)";

// Python's json.loads and json.dumps(indent=2) on the same file; the median CPU time of a run of
// repetitions is reported as the time of one iteration (the machine may be busy: compare it with
// the CPU column of the others).
void python_json(benchmark::State& state)
{
    const auto text = history_text(state.range(0));
    put_history(text);
    const auto repetitions = std::to_string(std::max<std::int64_t>(5, 200'000 / state.range(0)));
    auto output = core::run_process(
        { "python3", "-c", kPythonScript, bench().history().string(), repetitions }, std::chrono::minutes(5));
    if (!output.ok() || !output.value().status.success()) {
        state.SkipWithError("python3 failed");
        return;
    }
    const double seconds = std::stod(output.value().stdout_text);
    for (auto _ : state)
        state.SetIterationTime(seconds);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(quote_answer_text)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(quote_byte_by_byte)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(history_append)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_and_write)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(python_json)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
