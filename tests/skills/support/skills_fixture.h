#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/app_fixture.h"

namespace zorva::skills::testing {

// The application fixture with its resource folder and temporary folder (TMPDIR) in the test's
// folder, and the skill commands.
class SkillsTest : public zorva::testing::AppFixture {
protected:
    void SetUp() override;
    core::AppPaths app_paths() const override
    {
        return core::AppPaths { app_data(), m_folder / "local", m_folder / "resources" };
    }

    // The JSON text of an ok answer (the test fails otherwise).
    std::string ok(std::string_view name, std::string_view arguments = "{}");

    std::filesystem::path skills() const { return m_app_data / "skills"; }
    std::filesystem::path source() const { return m_resources / "builtin_skills"; }
    void write(const std::filesystem::path& path, std::string_view text);
    std::string read(const std::filesystem::path& path);
    // Every path under the folder, relative, sorted.
    std::vector<std::string> tree(const std::filesystem::path& folder);
    // Puts beside the skill's own files what a copy of it must not take: links to a file and a
    // folder outside it (at the top and below), a link to its own SKILL.md, a dangling link and a
    // FIFO.
    void place_links(const std::filesystem::path& skill);
    // A file of `size` bytes that costs no disk: its content is all NUL (valid UTF-8).
    static void sparse(const std::filesystem::path& path, std::uintmax_t size);
    // A file of `size` bytes that takes real disk blocks and packs about a hundred to one: one
    // block of 16 KiB of noise, over and over.
    static void packable(const std::filesystem::path& path, std::uintmax_t size);
    // Runs `command` in a forked child. Answers what the command answered and how far the child's
    // peak resident memory rose above what it had when it started, in bytes.
    struct Measured {
        std::string answer;
        std::uint64_t growth = 0;
    };
    Measured measure_memory(const std::function<std::string()>& command);
    // Runs a program to its end; the test fails when it does not succeed. Answers its output.
    std::string run(std::vector<std::string> argv);
    // Runs a Python script (with `folder` as its working folder).
    void python(std::string_view script);

    std::filesystem::path m_app_data;
    std::filesystem::path m_resources;
    std::filesystem::path m_temporary;
};

} // namespace zorva::skills::testing
