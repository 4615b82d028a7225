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
#include "support/app_fixture.h"

namespace zorva::stores::testing {

namespace fs = std::filesystem;

// The application fixture with the family's commands, an application-data folder for the key file
// and a clock the test sets.
class StoreTest : public zorva::testing::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        m_app->provide(std::make_shared<StoreClock>(StoreClock { [this] { return m_now; } }));
        register_stores_commands(m_registry);
    }

    fs::path config_file(std::string_view name) const { return root() / "config" / name; }
    fs::path browser_file(std::string_view name) const { return root() / "browser" / name; }

    // The "invalid args" text of an argument failure, as answered.
    static std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail)
    {
        return "error " + core::json_quote(core::invalid_args_text(command, key, detail));
    }

    std::int64_t m_now = 1'700'000'000'000;
};

} // namespace zorva::stores::testing
