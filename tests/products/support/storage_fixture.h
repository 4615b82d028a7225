#pragma once

// A fresh storage root per test (APPDATA points into a private folder) and a registry that holds
// the product and conversation commands.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "conversations/conversations_commands.h"
#include "core/json.h"
#include "core/registry.h"
#include "core/support/kernel_test_support.h"
#include "products/products_commands.h"
#include "support/command_call.h"

namespace zorva::testing {

class StorageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.set("APPDATA", (m_folder / "roaming").string());
        m_app.emplace(core::AppPaths {
            m_folder / "roaming" / "com.veltrane.desktop", m_folder / "local", m_folder.path() });
        products::register_products_commands(m_registry);
        conversations::register_conversations_commands(m_registry);
    }
    void TearDown() override { m_app.reset(); }

    // "ok <json>" or "error <json string>".
    std::string call(std::string_view name, std::string_view arguments = "{}")
    {
        auto parsed = core::parse_json(arguments);
        EXPECT_TRUE(parsed.ok()) << arguments;
        if (!parsed.ok())
            return "bad arguments";
        return call_command(m_registry, *m_app, name, parsed.take_value());
    }
    // The parsed value of a successful call.
    core::JsonValue value_of(std::string_view name, std::string_view arguments = "{}")
    {
        auto answer = call(name, arguments);
        EXPECT_TRUE(answer.starts_with("ok ")) << answer;
        if (!answer.starts_with("ok "))
            return nullptr;
        auto parsed = core::parse_json(std::string_view(answer).substr(3));
        return parsed.ok() ? parsed.take_value() : core::JsonValue();
    }

    std::filesystem::path root() const { return m_folder / "roaming" / "ZORVA"; }
    std::filesystem::path products() const { return root() / "products"; }
    std::filesystem::path outside() const { return m_folder / "outside"; }

    static void write(const std::filesystem::path& path, std::string_view text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempFolder m_folder;
    ScopedEnvironment m_environment;
    std::optional<core::AppContext> m_app;
    core::CommandRegistry m_registry;
};

} // namespace zorva::testing
