// The native half of saving a 1 MB document: `fs_write_text_file` as the page calls it (the JSON
// request text parsed, the command run through the registry, the file replaced atomically) against
// a bare write of the same bytes with std::ofstream. Prints best-of-seven wall times and the ratio.
// The page half (serialise, change test, hosted update, marked's parse) is bench/documents/run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/command_table.h"
#include "bench_command.h"
#include "core/json.h"
#include "core/registry.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace zorva;

constexpr int kRounds = 7;
constexpr std::size_t kBytes = 1 << 20;

template<typename Work>
double best_ms(Work work)
{
    double best = 1e100;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// Markdown of about 1 MB in the stored form: paragraphs, styled spans, list items, a non-ASCII word.
std::string document_text()
{
    std::string text;
    for (int i = 0; text.size() < kBytes; ++i) {
        text += "## Section " + std::to_string(i) + "\n\nSome text with <span style=\"color:#e57373\">colour</span>, **bold** and "
            "<span style=\"color:#ffffff;background-color:#2e7d32\">light</span> words, caf\xc3\xa9 and \"quotes\".\n\n"
            "- item one\n- item two\n\n";
    }
    text.resize(kBytes);
    return text;
}

} // namespace

int main()
{
    char pattern[] = "/tmp/zorva-bench-documents-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    fs::path folder = pattern;
    {
        core::AppContext app(core::AppPaths { folder / "roaming", folder / "local", folder });
        core::CommandRegistry registry;
        app::register_all_commands(registry);
        std::string text = document_text();
        fs::path ours_file = folder / "ours.md";
        fs::path bare_file = folder / "bare.md";
        core::JsonValue arguments = core::JsonValue::object();
        arguments["path"] = ours_file.string();
        arguments["contents"] = text;
        std::string request = core::write_json(arguments);

        double ours = best_ms([&] {
            auto parsed = core::parse_json(request);
            if (!parsed.ok())
                std::exit(1);
            bench::invoke_or_exit(registry, app, "fs_write_text_file", parsed.take_value());
        });
        double bare = best_ms([&] {
            std::ofstream out(bare_file, std::ios::binary | std::ios::trunc);
            out.write(text.data(), std::streamsize(text.size()));
        });
        std::printf("| fs_write_text_file, 1 MiB (request parsed, registry, atomic replace) | %.2f ms | bare std::ofstream write | %.2f ms | %.2f |\n",
            ours, bare, ours / bare);
    }
    fs::remove_all(folder);
    return 0;
}
