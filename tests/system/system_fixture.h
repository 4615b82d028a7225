#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/process.h"
#include "core/registry.h"
#include "system/system_commands.h"
#include "support/command_call.h"

namespace zorva::system::testing {

namespace fs = std::filesystem;

// Collects the events that commands and reader threads emit.
class RecordingEvents final : public core::EventSink {
public:
    void emit(std::string_view event, core::JsonValue payload) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({ std::string(event), std::move(payload) });
        m_changed.notify_all();
    }
    // The text of every "terminal-output" payload so far, joined.
    std::string output() const
    {
        std::lock_guard lock(m_mutex);
        return joined();
    }
    std::vector<std::string> chunks() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> texts;
        for (const auto& [name, payload] : m_events)
            if (name == "terminal-output")
                texts.push_back(payload.get<std::string>());
        return texts;
    }
    // Waits until the joined output holds `text` (checked against the events after `from`).
    bool wait_for(std::string_view text, std::size_t from = 0, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return joined().find(text, from) != std::string::npos; });
    }
    std::size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return joined().size();
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    std::string joined() const
    {
        std::string text;
        for (const auto& [name, payload] : m_events)
            if (name == "terminal-output" && payload.is_string())
                text += payload.get<std::string>();
        return text;
    }
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, core::JsonValue>> m_events;
};

// A fresh folder, APPDATA, USERPROFILE and HOME per test, restored afterwards; the real command table.
class SystemFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As the application does at start: a write to an ended shell must fail, not kill us.
        core::ignore_sigpipe();
        char pattern[] = "/tmp/zorva-system-XXXXXX";
        m_folder = fs::canonical(mkdtemp(pattern));
        for (const char* name : { "APPDATA", "USERPROFILE", "HOME", "PULSE_SERVER", "ZORVA_PUBLIC_IP_SERVICE_URL" }) {
            const char* old = std::getenv(name);
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv("APPDATA", (m_folder / "roaming").c_str(), 1);
        fs::create_directories(m_folder / "profile");
        setenv("USERPROFILE", (m_folder / "profile").c_str(), 1);
        m_app.emplace(core::AppPaths { m_folder / "roaming" / "com.veltrane.desktop", m_folder / "local", m_folder });
        m_app->set_event_sink(&m_events);
        provide_system_state(*m_app);
        register_system_commands(m_registry);
    }
    void TearDown() override
    {
        m_app.reset();
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        fs::remove_all(m_folder);
    }

    std::string call(std::string_view name, const core::JsonValue& arguments = core::JsonValue::object())
    {
        return zorva::testing::call_command(m_registry, *m_app, name, arguments);
    }
    std::string call_json(std::string_view name, std::string_view arguments)
    {
        auto parsed = core::parse_json(arguments);
        EXPECT_TRUE(parsed.ok()) << arguments;
        return call(name, parsed.ok() ? parsed.value() : core::JsonValue::object());
    }

    static void write_file(const fs::path& path, std::string_view text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read_file(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string quoted(const fs::path& path) { return core::json_quote(path.string()); }

    fs::path m_folder;
    std::map<std::string, std::optional<std::string>> m_saved;
    RecordingEvents m_events;
    std::optional<core::AppContext> m_app;
    core::CommandRegistry m_registry;
};

} // namespace zorva::system::testing
