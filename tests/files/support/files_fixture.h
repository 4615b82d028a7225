#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_context.h"
#include "core/json.h"
#include "core/registry.h"

namespace zorva::files::testing {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class EnvironmentGuard {
public:
    ~EnvironmentGuard()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::string& value)
    {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name)
    {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    void save(const std::string& name)
    {
        if (m_saved.count(name))
            return;
        const char* old = std::getenv(name.c_str());
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> m_saved;
};

// A fresh temporary folder per test, a registry with every command, and the environment restored.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // "ok <json>" or "error <json string>", as zorva-invoke prints it.
    std::string call_with(std::string_view name, const core::JsonValue& arguments);
    std::string call(std::string_view name, std::string_view arguments_json);

    fs::path path(std::string_view relative) const { return m_folder / relative; }
    void write(std::string_view relative, std::string_view bytes) const;
    std::string read(std::string_view relative) const;

    fs::path m_folder;
    EnvironmentGuard m_environment;
    std::optional<core::AppContext> m_app;
    core::CommandRegistry m_registry;
};

// An executable shell script in `folder` that records its arguments (NUL-terminated each) in
// `<record folder>/<name>.args` and exits with `exit_code`.
fs::path write_recording_program(const fs::path& folder, const std::string& name, const fs::path& record_folder,
    int exit_code = 0, std::string_view extra_script = "");

// The arguments recorded by write_recording_program, waiting up to a few seconds for a program
// that runs detached; nullopt when none came.
std::optional<std::vector<std::string>> recorded_arguments(const fs::path& record_folder, const std::string& name);

std::string json_string(std::string_view text);

} // namespace zorva::files::testing
