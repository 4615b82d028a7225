/*
 * Sets up the folders and commands that the skill tests run on, and gives them helpers to call
 * commands, build awkward file trees, measure memory and run outside programs. SetUp comes first:
 * it fixes the folder paths and registers the commands that `ok` calls by name. `ok` and `run`
 * record a test failure when something goes wrong but still return, so the calling test goes on
 * with whatever text they give back. The memory measurement forks, so what its command changes in
 * memory stays in the child.
 */
#include "skills/support/skills_fixture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/json.h"
#include "core/process.h"
#include "skills/skills_commands.h"
#include "support/result_checks.h"

namespace zorva::skills::testing {

namespace fs = std::filesystem;

// The folders and TMPDIR are ready before the base SetUp runs, so whatever it starts already sees
// the test's temporary folder. The skill commands go into the registry after it.
void SkillsTest::SetUp()
{
    m_app_data = app_data();
    m_resources = m_folder / "resources";
    m_temporary = m_folder / "tmp";
    fs::create_directories(m_resources);
    fs::create_directories(m_temporary);
    m_environment.set("TMPDIR", m_temporary.string());
    AppFixture::SetUp();
    register_skills_commands(m_registry);
}

// Cuts the three characters of `ok `, so `ok null` becomes `null`. On failure the whole answer
// comes back, which keeps the error text visible in later checks.
std::string SkillsTest::ok(std::string_view name, std::string_view arguments)
{
    std::string answer = call(name, arguments);
    EXPECT_TRUE(answer.starts_with("ok ")) << name << " " << arguments << " -> " << answer;
    return answer.starts_with("ok ") ? answer.substr(3) : answer;
}

void SkillsTest::write(const fs::path& path, std::string_view text) { write_file(path, text); }

std::string SkillsTest::read(const fs::path& path) { return read_file(path); }

// The error_code overloads turn a missing folder into an empty list instead of an exception, and
// an error on the way ends the walk with what was found so far. Folders behind links are not
// entered. Sorting is needed because the order of directory entries is unspecified.
std::vector<std::string> SkillsTest::tree(const fs::path& folder)
{
    std::vector<std::string> paths;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        paths.push_back(fs::relative(it->path(), folder).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The link targets are written first and hold telling words, so a copy that followed a link would
// show `secret` or `deep`.
void SkillsTest::place_links(const fs::path& skill)
{
    fs::path outside = m_folder / "outside";
    write(outside / "secret.md", "secret");
    write(outside / "inner" / "deep.md", "deep");
    fs::create_directories(skill / "resources");
    fs::create_symlink(outside / "secret.md", skill / "secret.md");
    fs::create_directory_symlink(outside, skill / "outside-folder");
    fs::create_directory_symlink(outside, skill / "resources" / "out");
    // This target is relative and so resolves next to the link, to the skill's own SKILL.md.
    fs::create_symlink("SKILL.md", skill / "alias.md");
    fs::create_symlink(m_folder / "missing", skill / "dangling");
    ASSERT_EQ(::mkfifo((skill / "resources" / "pipe").c_str(), 0644), 0);
}

void SkillsTest::sparse(const fs::path& path, std::uintmax_t size)
{
    fs::create_directories(path.parent_path());
    {
        // resize_file needs a file that exists, and the block closes it before it is grown.
        std::ofstream touch(path);
    }
    fs::resize_file(path, size);
}

void SkillsTest::packable(const fs::path& path, std::uintmax_t size)
{
    std::string block(16 << 10, '\0');
    // The seed is fixed, so every run writes the same bytes. It must not be zero, because the
    // shifts and XORs below would then give zero forever.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (char& c : block) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state);
    }
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    // The last piece may be shorter than the block: a size of 40,000 is written as 16,384, 16,384
    // and 7,232 bytes. A size of 0 leaves an empty file.
    for (std::uintmax_t left = size; left > 0;) {
        auto piece = std::min<std::uintmax_t>(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(piece));
        left -= piece;
    }
}

namespace {

// The peak resident size of this process so far, in bytes. A forked child starts with its
// parent's resident size as its peak.
std::uint64_t peak_resident()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        unsigned long long kib = 0;
        // The kernel's kB here are units of 1024 bytes, hence the shift by 10: 2048 kB gives
        // 2,097,152. Lines with another label match nothing and are passed over.
        if (std::sscanf(line.c_str(), "VmHWM: %llu kB", &kib) == 1)
            return kib << 10;
    }
    return 0;
}

} // namespace

// A process's peak never falls, so measuring here would hide growth below an earlier peak; a
// forked child starts from the present size. The child sends the growth, a line break and the
// answer through a pipe. The parent reads to the end before it waits, since a child blocked on a
// full pipe would never exit.
SkillsTest::Measured SkillsTest::measure_memory(const std::function<std::string()>& command)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::uint64_t before = peak_resident();
        std::string answer = command();
        std::uint64_t after = peak_resident();
        std::string report = fmt::format("{}\n{}", after > before ? after - before : 0, answer);
        (void)!::write(channel[1], report.data(), report.size());
        ::_exit(0); // no test teardown in the child
    }
    ::close(channel[1]);
    std::string report;
    char buffer[4096];
    // Zero means end of file, which comes only when no write end is left open; that is why the
    // parent closed its own before this loop.
    for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        report.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the measured child failed";
    Measured measured;
    // Only the first line break separates the number from the answer, so an answer of several
    // lines stays whole. A report without one gives zero growth and an empty answer.
    auto line_end = report.find('\n');
    if (line_end == std::string::npos)
        return measured;
    measured.growth = std::stoull(report.substr(0, line_end));
    measured.answer = report.substr(line_end + 1);
    return measured;
}

std::string SkillsTest::run(std::vector<std::string> argv)
{
    // Joined before argv is moved away, so the failure messages can still show the command.
    std::string shown;
    for (const auto& piece : argv)
        shown += piece + " ";
    auto output = core::run_process(std::move(argv), std::chrono::seconds(60));
    EXPECT_OK(output) << shown;
    if (!output.ok())
        return "";
    EXPECT_TRUE(output.value().status.success())
        << shown << output.value().stderr_text << output.value().stdout_text;
    return output.value().stdout_text;
}

void SkillsTest::python(std::string_view script)
{
    fs::path file = m_folder / "fixture.py";
    // The script is an argument and not part of the format string, so braces in it are left alone.
    // Quoting the folder as JSON gives a literal that Python reads as well.
    write(file, fmt::format("import os\nos.chdir({})\n{}", core::json_quote(m_folder.path().string()), script));
    run({ "python3", file.string() });
}

} // namespace zorva::skills::testing
