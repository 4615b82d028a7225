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

#include "core/json.h"
#include "support/app_fixture.h"

namespace zorva::files::testing {

namespace fs = std::filesystem;

// The application fixture with a registry of every command; paths are named relative to the
// test's folder.
class FilesTest : public zorva::testing::AppFixture {
protected:
    void SetUp() override;
    core::AppPaths app_paths() const override
    {
        return core::AppPaths { m_folder / "roaming", m_folder / "local", m_folder.path() };
    }

    fs::path path(std::string_view relative) const { return m_folder / relative; }
    void write(std::string_view relative, std::string_view bytes) const { write_file(path(relative), bytes); }
    std::string read(std::string_view relative) const { return read_file(path(relative)); }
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
