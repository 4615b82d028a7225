#pragma once

// The application a command test runs against: a fresh private folder holding the application's
// folders, APPDATA pointing into it (so a fresh storage root), the environment restored afterwards
// and a registry that the family's fixture fills.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/app_context.h"
#include "core/json.h"
#include "core/registry.h"
#include "support/command_call.h"
#include "support/environment.h"
#include "support/result_checks.h"
#include "support/temp_folder.h"

namespace zorva::testing {

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.set("APPDATA", (m_folder / "roaming").string());
        m_app.emplace(app_paths());
    }
    void TearDown() override { m_app.reset(); }

    // The application's folders; a family fixture may place them elsewhere in the test's folder.
    virtual core::AppPaths app_paths() const
    {
        return core::AppPaths { app_data(), m_folder / "local", m_folder.path() };
    }

    std::filesystem::path app_data() const { return m_folder / "roaming" / "com.veltrane.desktop"; }
    // The storage root as the settings resolve it under this APPDATA.
    std::filesystem::path root() const { return m_folder / "roaming" / "ZORVA"; }

    // "ok <json>", "error <json string>" or "not found", as zorva-invoke prints it.
    std::string call_with(std::string_view name, core::JsonValue arguments = core::JsonValue::object())
    {
        return call_command(m_registry, *m_app, name, std::move(arguments));
    }
    std::string call(std::string_view name, std::string_view arguments = "{}")
    {
        auto parsed = core::parse_json(arguments);
        EXPECT_OK(parsed) << "test arguments " << arguments;
        if (!parsed.ok())
            return "bad test arguments";
        return call_with(name, parsed.take_value());
    }
    // The parsed answer of a call that must succeed (the test fails otherwise, and this is null).
    core::JsonValue answer_of(std::string_view name, std::string_view arguments = "{}")
    {
        auto answer = call(name, arguments);
        EXPECT_TRUE(answer.starts_with("ok ")) << name << " " << arguments << " -> " << answer;
        if (!answer.starts_with("ok "))
            return nullptr;
        auto parsed = core::parse_json(std::string_view(answer).substr(3));
        return parsed.ok() ? parsed.take_value() : core::JsonValue();
    }

    // Writes the bytes, making the folders on the way.
    static void write_file(const std::filesystem::path& file, std::string_view bytes)
    {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // The file's bytes; empty when it cannot be read.
    static std::string read_file(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // What a write killed before its rename leaves in `folder`: a temporary file two hours old,
    // one just made (a write still running), and an old file whose name only holds the prefix.
    static void place_temporaries(const std::filesystem::path& folder)
    {
        for (auto [name, age] : { std::pair { ".zorva-tmp-Ab12Cd", 7200 }, { ".zorva-tmp-fresh1", 0 },
                 { "a.zorva-tmp-old", 7200 } }) {
            write_file(folder / name, "partial");
            std::filesystem::last_write_time(
                folder / name, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age));
        }
    }
    // Only the stale temporary of place_temporaries is gone.
    static void expect_stale_temporaries_removed(const std::filesystem::path& folder)
    {
        EXPECT_FALSE(std::filesystem::exists(folder / ".zorva-tmp-Ab12Cd")) << folder;
        for (auto kept : { ".zorva-tmp-fresh1", "a.zorva-tmp-old" })
            EXPECT_TRUE(std::filesystem::exists(folder / kept)) << folder / kept;
    }

    TempFolder m_folder;
    ScopedEnvironment m_environment;
    std::optional<core::AppContext> m_app;
    core::CommandRegistry m_registry;
};

} // namespace zorva::testing
