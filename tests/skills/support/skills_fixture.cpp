#include "skills/support/skills_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "core/json.h"
#include "core/process.h"
#include "skills/skills_commands.h"
#include "support/result_checks.h"

namespace zorva::skills::testing {

namespace fs = std::filesystem;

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

std::string SkillsTest::ok(std::string_view name, std::string_view arguments)
{
    std::string answer = call(name, arguments);
    EXPECT_TRUE(answer.starts_with("ok ")) << name << " " << arguments << " -> " << answer;
    return answer.starts_with("ok ") ? answer.substr(3) : answer;
}

void SkillsTest::write(const fs::path& path, std::string_view text) { write_file(path, text); }

std::string SkillsTest::read(const fs::path& path) { return read_file(path); }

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

void SkillsTest::place_links(const fs::path& skill)
{
    fs::path outside = m_folder / "outside";
    write(outside / "secret.md", "secret");
    write(outside / "inner" / "deep.md", "deep");
    fs::create_directories(skill / "resources");
    fs::create_symlink(outside / "secret.md", skill / "secret.md");
    fs::create_directory_symlink(outside, skill / "outside-folder");
    fs::create_directory_symlink(outside, skill / "resources" / "out");
    fs::create_symlink("SKILL.md", skill / "alias.md");
    fs::create_symlink(m_folder / "missing", skill / "dangling");
    ASSERT_EQ(::mkfifo((skill / "resources" / "pipe").c_str(), 0644), 0);
}

std::string SkillsTest::run(std::vector<std::string> argv)
{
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
    write(file, fmt::format("import os\nos.chdir({})\n{}", core::json_quote(m_folder.path().string()), script));
    run({ "python3", file.string() });
}

} // namespace zorva::skills::testing
