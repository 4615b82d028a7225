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
#include "support/app_fixture.h"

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

// The application fixture with USERPROFILE in the test's folder, HOME and the variables the
// commands read restored afterwards, recorded events and the family's commands.
class SystemFixture : public zorva::testing::AppFixture {
protected:
    void SetUp() override
    {
        // As the application does at start: a write to an ended shell must fail, not kill us.
        core::ignore_sigpipe();
        for (const char* name : { "HOME", "PULSE_SERVER", "ZORVA_PUBLIC_IP_SERVICE_URL" })
            m_environment.keep(name);
        fs::create_directories(m_folder / "profile");
        m_environment.set("USERPROFILE", (m_folder / "profile").string());
        AppFixture::SetUp();
        m_app->set_event_sink(&m_events);
        provide_system_state(*m_app);
        register_system_commands(m_registry);
    }

    std::string call(std::string_view name, const core::JsonValue& arguments = core::JsonValue::object())
    {
        return call_with(name, arguments);
    }
    std::string call_json(std::string_view name, std::string_view arguments) { return AppFixture::call(name, arguments); }

    static std::string quoted(const fs::path& path) { return core::json_quote(path.string()); }

    RecordingEvents m_events;
};

} // namespace zorva::system::testing
