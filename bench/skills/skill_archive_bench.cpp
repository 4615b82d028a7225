// skills_export_zip and skills_import_zip of a skill with 1,000 resource files (about 2 KiB of
// text each), through the registry as the page calls them, beside Info-ZIP's `zip -r` and `unzip`
// of the same tree in the same run. Export measures the skill against the import's bounds, then
// streams each file into its entry, deflated chunk by chunk; import reads the central directory,
// extracts through libarchive into a passing folder, checks for clashes and moves the skill into
// place. Beside them, a skill with a 3 GiB sparse resource: refused by the export, duplicated.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bench_command.h"
#include "core/json.h"
#include "core/process.h"
#include "core/registry.h"
#include "skills/skills_commands.h"

namespace {

namespace fs = std::filesystem;
using namespace zorva;

constexpr int kResourceFiles = 1000;

struct Bench {
    fs::path folder;
    std::optional<core::AppContext> app;
    core::CommandRegistry registry;

    Bench()
    {
        char pattern[] = "/tmp/zorva-bench-skills-XXXXXX";
        folder = mkdtemp(pattern);
        setenv("TMPDIR", (folder / "tmp").c_str(), 1);
        fs::create_directories(folder / "tmp");
        app.emplace(core::AppPaths { folder / "roaming" / "com.veltrane.desktop", std::nullopt, folder });
        skills::register_skills_commands(registry);
        fs::path skill = folder / "roaming" / "com.veltrane.desktop" / "skills" / "big-skill";
        fs::create_directories(skill / "resources");
        std::ofstream(skill / "SKILL.md")
            << "---\nname: Big Skill\ndescription: Many resources.\n---\n\nBe thorough.";
        std::string text;
        for (int line = 0; line < 40; ++line)
            text += "A line of resource text that says something about the skill.\n";
        for (int i = 0; i < kResourceFiles; ++i)
            std::ofstream(skill / "resources" / ("resource-" + std::to_string(i) + ".md"))
                << text << i << "\n";
        call("skills_export_zip", export_arguments());
    }
    ~Bench() { fs::remove_all(folder); }

    fs::path skills() const { return folder / "roaming" / "com.veltrane.desktop" / "skills"; }
    fs::path archive() const { return folder / "big-skill.zip"; }

    core::JsonValue export_arguments() const
    {
        return core::JsonValue { { "id", "big-skill" }, { "zipPath", archive().string() } };
    }

    std::string call(std::string_view name, const core::JsonValue& arguments)
    {
        return std::move(bench::invoke_or_exit(registry, *app, name, arguments).body);
    }

    void run(std::vector<std::string> argv)
    {
        auto output = core::run_process(std::move(argv), std::chrono::seconds(120));
        if (!output.ok() || !output.value().status.success())
            std::abort();
    }
};

Bench& bench()
{
    static Bench instance;
    return instance;
}

void BM_SkillsExportZip(benchmark::State& state)
{
    Bench& b = bench();
    auto arguments = b.export_arguments();
    for (auto _ : state)
        b.call("skills_export_zip", arguments);
    state.counters["archive_bytes"] = static_cast<double>(fs::file_size(b.archive()));
}
BENCHMARK(BM_SkillsExportZip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InfoZipZipR(benchmark::State& state)
{
    Bench& b = bench();
    fs::path out = b.folder / "info-zip.zip";
    for (auto _ : state) {
        fs::remove(out);
        b.run({ "sh", "-c", "cd '" + b.skills().string() + "' && zip -qr '" + out.string() + "' big-skill" });
    }
    state.counters["archive_bytes"] = static_cast<double>(fs::file_size(out));
}
BENCHMARK(BM_InfoZipZipR)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SkillsImportZip(benchmark::State& state)
{
    Bench& b = bench();
    core::JsonValue arguments { { "zipPath", b.archive().string() }, { "onConflict", "keep_both" } };
    for (auto _ : state) {
        b.call("skills_import_zip", arguments);
        state.PauseTiming();
        fs::remove_all(b.skills() / "big-skill-1");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SkillsImportZip)->Unit(benchmark::kMillisecond)->UseRealTime();

// A skill holding a 3 GiB resource (sparse on disk): the export measures the skill and refuses it
// before it reads a byte; the copy streams only the file's data and keeps its hole.
struct HugeSkill {
    fs::path folder;
    HugeSkill()
    {
        folder = bench().skills() / "huge-skill";
        fs::create_directories(folder / "resources");
        std::ofstream(folder / "SKILL.md") << "---\nname: Huge Skill\n---\n\nBe thorough.";
        std::ofstream(folder / "resources" / "huge.bin") << "data at the start";
        fs::resize_file(folder / "resources" / "huge.bin", std::uintmax_t { 3 } << 30);
    }
};

void BM_SkillsExportRefusesAHugeSkill(benchmark::State& state)
{
    Bench& b = bench();
    static HugeSkill skill;
    core::JsonValue arguments { { "id", "huge-skill" }, { "zipPath", (b.folder / "huge.zip").string() } };
    for (auto _ : state) {
        auto answer = core::invoke_and_wait(b.registry, *b.app, "skills_export_zip", arguments);
        if (!answer || answer->ok)
            std::abort(); // it must be refused
    }
}
BENCHMARK(BM_SkillsExportRefusesAHugeSkill)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SkillsDuplicateASparseSkill(benchmark::State& state)
{
    Bench& b = bench();
    static HugeSkill skill;
    for (auto _ : state) {
        b.call("skills_duplicate", core::JsonValue { { "id", "huge-skill" } });
        state.PauseTiming();
        fs::remove_all(b.skills() / "huge-skill-1");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SkillsDuplicateASparseSkill)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InfoZipUnzip(benchmark::State& state)
{
    Bench& b = bench();
    fs::path target = b.folder / "unzipped";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(target);
        fs::create_directories(target);
        state.ResumeTiming();
        b.run({ "unzip", "-qo", b.archive().string(), "-d", target.string() });
    }
}
BENCHMARK(BM_InfoZipUnzip)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
