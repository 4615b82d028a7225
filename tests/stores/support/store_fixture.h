#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/registry.h"
#include "stores/store_clock.h"
#include "stores/stores_commands.h"
#include "core/support/kernel_test_support.h"
#include "support/command_call.h"

namespace zorva::stores::testing {

namespace fs = std::filesystem;

// A fresh APPDATA (so a fresh storage root), an application-data folder for the key file, the
// family's commands and a clock the test sets.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.set("APPDATA", (m_folder / "roaming").string());
        m_app.emplace(core::AppPaths { app_data(), m_folder / "local", m_folder.path() });
        m_app->provide(std::make_shared<StoreClock>(StoreClock { [this] { return m_now; } }));
        register_stores_commands(m_registry);
    }
    void TearDown() override { m_app.reset(); }

    // "ok <answer json>", "error <text as a json string>" or "not found".
    std::string call(std::string_view name, std::string_view arguments = "{}")
    {
        auto parsed = core::parse_json(arguments);
        EXPECT_TRUE(parsed.ok()) << arguments;
        if (!parsed.ok())
            return "bad test arguments";
        return zorva::testing::call_command(m_registry, *m_app, name, parsed.take_value());
    }

    // The answer of a successful call, parsed.
    core::JsonValue answer_of(std::string_view name, std::string_view arguments = "{}")
    {
        auto answer = call(name, arguments);
        EXPECT_TRUE(answer.starts_with("ok ")) << answer;
        if (!answer.starts_with("ok "))
            return nullptr;
        auto parsed = core::parse_json(std::string_view(answer).substr(3));
        return parsed.ok() ? parsed.take_value() : nullptr;
    }

    fs::path app_data() const { return m_folder / "roaming" / "com.veltrane.desktop"; }
    fs::path root() const { return m_folder / "roaming" / "ZORVA"; }
    fs::path config_file(std::string_view name) const { return root() / "config" / name; }
    fs::path browser_file(std::string_view name) const { return root() / "browser" / name; }

    static void write_file(const fs::path& file, std::string_view bytes)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static std::string read_file(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The "invalid args" text of an argument failure, as answered.
    static std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail)
    {
        return "error " + core::json_quote(core::invalid_args_text(command, key, detail));
    }

    zorva::testing::TempFolder m_folder;
    zorva::testing::ScopedEnvironment m_environment;
    std::optional<core::AppContext> m_app;
    core::CommandRegistry m_registry;
    std::int64_t m_now = 1'700'000'000'000;
};

} // namespace zorva::stores::testing
