// product_list over storage roots of 100, 1,000 and 5,000 products, and product_list_files over a
// product of 1,000, 10,000 and 50,000 documents, each through the registry as the page calls them
// (argument reading and the JSON answer included). Both rebuild everything from the disk on every
// call: product_list gives every folder its skeleton (a handful of stats once it is complete) and
// reads and parses each settings.json; product_list_files reads file-metadata.json, lists docs and
// stats every entry.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "bench_command.h"
#include "core/json.h"
#include "core/registry.h"
#include "products/products_commands.h"

namespace {

namespace fs = std::filesystem;
using namespace zorva;

struct Bench {
    fs::path folder;
    std::optional<core::AppContext> app;
    core::CommandRegistry registry;
    std::map<std::int64_t, std::string> roots; // product count -> storage root prepared

    Bench()
    {
        char pattern[] = "/tmp/zorva-bench-products-XXXXXX";
        folder = mkdtemp(pattern);
        app.emplace(core::AppPaths { folder / "roaming" / "com.veltrane.desktop", folder / "local", folder });
        products::register_products_commands(registry);
    }
    ~Bench() { fs::remove_all(folder); }

    std::string call(std::string_view name, const core::JsonValue& arguments)
    {
        return std::move(bench::invoke_or_exit(registry, *app, name, arguments).body);
    }

    // A storage root of its own per size, pointed at through APPDATA.
    void use_root(std::string_view name) { setenv("APPDATA", (folder / name).c_str(), 1); }
};

Bench& bench()
{
    static Bench instance;
    return instance;
}

void write(const fs::path& path, std::string_view text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void BM_ProductList(benchmark::State& state)
{
    auto& b = bench();
    auto count = state.range(0);
    b.use_root(fmt::format("list-{}", count));
    auto products = b.folder / fmt::format("list-{}", count) / "ZORVA" / "products";
    if (!fs::exists(products)) {
        for (std::int64_t i = 0; i < count; ++i) {
            auto id = fmt::format("product-{}", i);
            write(products / id / "settings.json",
                fmt::format(
                    R"({{"id":"{0}","name":"Product {1}","phase":"active","created_at":"2026-01-01T00:00:00+00:00",)"
                    R"("last_modified":"2026-01-{2:02}T00:00:00+00:00","tags":["a","b"],"path":"{3}","folder_name":"{0}"}})",
                    id, i, 1 + i % 28, (products / id).string()));
        }
        b.call("product_list", core::JsonValue::object()); // the first call completes every skeleton
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto answer = b.call("product_list", core::JsonValue::object());
        bytes = answer.size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["products"] = static_cast<double>(count);
    state.counters["answer_bytes"] = static_cast<double>(bytes);
    state.counters["per_product"] = benchmark::Counter(static_cast<double>(count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProductList)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ProductListFiles(benchmark::State& state)
{
    auto& b = bench();
    auto count = state.range(0);
    b.use_root(fmt::format("files-{}", count));
    auto docs = b.folder / fmt::format("files-{}", count) / "ZORVA" / "products" / "p" / "docs";
    if (!fs::exists(docs)) {
        fs::create_directories(docs);
        std::string metadata = "{";
        for (std::int64_t i = 0; i < count; ++i) {
            std::ofstream(docs / fmt::format("document-{}.md", i)) << "# note\n";
            if (i % 10 == 0) // a star on every tenth document
                metadata += fmt::format(
                    R"({}"docs/document-{}.md":{{"starred":true,"pinned":false}})", i ? "," : "", i);
        }
        write(docs.parent_path() / "file-metadata.json", metadata + "}");
    }
    core::JsonValue arguments = { { "productId", "p" } };
    for (auto _ : state) {
        auto answer = b.call("product_list_files", arguments);
        benchmark::DoNotOptimize(answer);
    }
    state.counters["documents"] = static_cast<double>(count);
    state.counters["per_document"] = benchmark::Counter(static_cast<double>(count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProductListFiles)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
