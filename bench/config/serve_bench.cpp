// Serving from the embedded table (Brotli decode on every request, plus the policy for pages)
// against reading the same bytes uncompressed from a file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "config/app_scheme.h"
#include "config/asset_table.h"
#include "config/build_profile.h"
#include "config/security_policy.h"

namespace {

using namespace zorva::config;

// Scans the whole table and keeps the script with the largest decoded size. Because of >=, the
// later of two equally large scripts wins; a table with no .js entry gives an empty string.
std::string largest_script()
{
    std::string_view best;
    std::size_t size = 0;
    for (const auto& entry : embedded_assets().entries()) {
        if (entry.path.ends_with(".js") && entry.decoded_size >= size) {
            best = entry.path;
            size = entry.decoded_size;
        }
    }
    // best only views an entry's characters, so the caller gets a string that owns its copy.
    return std::string(best);
}

void serve_from_table(benchmark::State& state, const std::string& path)
{
    // Built once before the timed loop, so no request is charged for composing the policy.
    const std::string policy = configured_policy(compiled_profile());
    SchemeRequest request { "GET", "app://localhost" + path, {} };
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto response = app_protocol_handler(embedded_assets(), policy, request);
        bytes = response.body_bytes().size();
        benchmark::DoNotOptimize(response);
    }
    // bytes holds the last response's size. Multiplying it by the iteration count gives the total
    // because each iteration asks for the same path.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetLabel(path);
}

void read_from_file(benchmark::State& state, const std::string& path)
{
    const std::string file = std::string(ZORVA_ASSET_SOURCE) + path;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Open, fstat and close sit inside the loop, so their cost counts in the file's time along
        // with the reads.
        int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status { };
        ::fstat(descriptor, &status);
        std::string body(static_cast<std::size_t>(status.st_size), '\0');
        std::size_t done = 0;
        // read may return fewer bytes than asked for, so the loop carries on from done until the
        // size from fstat is reached; end of file or an error ends it early.
        while (done < body.size()) {
            ssize_t got = ::read(descriptor, body.data() + done, body.size() - done);
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        ::close(descriptor);
        bytes = done;
        benchmark::DoNotOptimize(body);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetLabel(path);
}

void BM_TableIndexPage(benchmark::State& state)
{
    serve_from_table(state, "/index.html");
}
void BM_FileIndexPage(benchmark::State& state)
{
    read_from_file(state, "/index.html");
}
void BM_TableLargestScript(benchmark::State& state)
{
    serve_from_table(state, largest_script());
}
void BM_FileLargestScript(benchmark::State& state)
{
    read_from_file(state, largest_script());
}

BENCHMARK(BM_TableIndexPage);
BENCHMARK(BM_FileIndexPage);
BENCHMARK(BM_TableLargestScript);
BENCHMARK(BM_FileLargestScript);

} // namespace

BENCHMARK_MAIN();
