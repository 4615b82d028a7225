#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.h"
#include "core/registry.h"

namespace zorva::skills::testing {

// A fresh folder per test holding the application-data folder, the resource folder and the
// temporary folder (TMPDIR), with a registry of every command.
class SkillsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // "ok <json>" or "error <json string>".
    std::string call(std::string_view name, std::string_view arguments = "{}");
    // The JSON text of an ok answer (the test fails otherwise).
    std::string ok(std::string_view name, std::string_view arguments = "{}");

    std::filesystem::path skills() const { return m_app_data / "skills"; }
    std::filesystem::path source() const { return m_resources / "builtin_skills"; }
    void write(const std::filesystem::path& path, std::string_view text);
    std::string read(const std::filesystem::path& path);
    // Every path under the folder, relative, sorted.
    std::vector<std::string> tree(const std::filesystem::path& folder);
    // Runs a program to its end; the test fails when it does not succeed. Answers its output.
    std::string run(std::vector<std::string> argv);
    // Runs a Python script (with `folder` as its working folder).
    void python(std::string_view script);

    std::filesystem::path m_folder;
    std::filesystem::path m_app_data;
    std::filesystem::path m_resources;
    std::filesystem::path m_temporary;
    std::optional<core::AppContext> m_app;
    core::CommandRegistry m_registry;

private:
    std::optional<std::string> m_old_tmpdir;
};

} // namespace zorva::skills::testing
