/*
 * Sends the full-screen and volume commands through the command registry and compares the text
 * that comes back: "ok " or "error " followed by a JSON body. The full-screen tests hand the app a
 * fake window that logs the label of each call and can refuse a query or a change. The volume
 * tests run the same commands against two back ends, and the PULSE_SERVER variable decides which
 * one answers. Each volume fixture sets that variable in SetUp, before a command runs: one to a
 * path where nothing listens, the other to a server it starts as a child process.
 */
#include "core/process.h"
#include "platform/volume_endpoint.h"
#include "system/volume.h"
#include "system/window_control.h"
#include "system_fixture.h"

namespace zorva::system {
namespace {

    using testing::SystemFixture;

    // A window of the shell, as far as the commands can tell.
    class FakeWindow final : public platform::WindowControl {
    public:
        // The label is logged before the refusal check, so refused calls show up in labels too. A
        // refusal leaves state as it was.
        core::Result<void> set_fullscreen(std::string_view label, bool fullscreen) override
        {
            labels.emplace_back(label);
            if (refuse_set)
                return core::fail_text("window not found");
            state = fullscreen;
            return core::success();
        }
        core::Result<bool> is_fullscreen(std::string_view label) override
        {
            labels.emplace_back(label);
            if (refuse_query)
                return core::fail_text("query failed");
            return state;
        }
        bool state = false;
        bool refuse_query = false;
        bool refuse_set = false;
        // Owned copies, because a string_view argument need not outlive the call.
        std::vector<std::string> labels;
    };

    class FullScreen : public SystemFixture {
    protected:
        // The local pointer ends with this function, so the returned reference relies on the
        // pointer handed to the app. A test that skips this call runs without a window.
        FakeWindow& window()
        {
            auto fake = std::make_shared<FakeWindow>();
            m_app->provide<platform::WindowControl>(fake);
            return *fake;
        }
        // Builds the request by hand so that the test chooses the calling window's label. The
        // callback writes to a local variable, so the command has to answer before invoke returns;
        // with no answer the result stays empty.
        std::string call_from(std::string_view name, std::string_view label, core::JsonValue arguments)
        {
            core::CommandRequest request { std::string(name), std::move(arguments), false, std::string(label), std::string(label) };
            std::string result;
            m_registry.invoke(*m_app, std::move(request),
                [&](core::Answer answer) { result = (answer.ok ? "ok " : "error ") + answer.body; });
            return result;
        }
    };

    TEST_F(FullScreen, WithoutAWindowEveryCommandSaysSo)
    {
        // An error body is a JSON string, so the plain text is quoted before it is compared.
        std::string expected = fmt::format("error {}", core::json_quote(kNoWindowText));
        EXPECT_EQ(call("window_set_fullscreen", core::JsonValue { { "fullscreen", true } }), expected);
        EXPECT_EQ(call("window_toggle_fullscreen"), expected);
        EXPECT_EQ(call("window_is_fullscreen"), expected);
    }

    TEST_F(FullScreen, TogglesTheCallingWindow)
    {
        auto& fake = window();
        // Toggle answers with the new state: the fake starts at false, so the answers run true,
        // then false. Set answers null.
        EXPECT_EQ(call_from("window_toggle_fullscreen", "main", {}), "ok true");
        EXPECT_EQ(call_from("window_is_fullscreen", "main", {}), "ok true");
        EXPECT_EQ(call_from("window_toggle_fullscreen", "main", {}), "ok false");
        EXPECT_EQ(call_from("window_set_fullscreen", "main", { { "fullscreen", false } }), "ok null");
        // A wrong type is turned down while arguments are read. The message holds quotes and is
        // itself a JSON string, hence the doubled escapes.
        EXPECT_EQ(call_from("window_set_fullscreen", "main", { { "fullscreen", "yes" } }),
            "error \"invalid args `fullscreen` for command `window_set_fullscreen`: invalid type: string \\\"yes\\\", "
            "expected a boolean\"");
        for (const auto& label : fake.labels)
            EXPECT_EQ(label, "main");
    }

    TEST_F(FullScreen, AFailingQueryCountsAsNotFullScreen)
    {
        auto& fake = window();
        fake.refuse_query = true;
        fake.state = true;
        // The window is full screen, but the failed query counts as false, so toggle asks for true
        // and reports that. A direct query passes the error on instead.
        EXPECT_EQ(call_from("window_toggle_fullscreen", "main", {}), "ok true");
        EXPECT_EQ(call_from("window_is_fullscreen", "main", {}), "error \"query failed\"");
        // With both refusals on, toggle still ignores the query error, and the error from the
        // change is the one reported.
        fake.refuse_set = true;
        EXPECT_EQ(call_from("window_toggle_fullscreen", "main", {}), "error \"window not found\"");
    }

    TEST(VolumeConversion, PercentFromScalarRoundsHalvesAwayAndClamps)
    {
        struct Case {
            float scalar;
            int percent;
        };
        // 0.005F is stored slightly below 0.005. Its product with 100 becomes exactly 0.5 only
        // when rounded to float, and then rounds up to 1; a product kept in double would stay
        // below 0.5 and give 0.
        const Case cases[] = {
            { 0.37F, 37 },
            { 1.0F, 100 },
            { -0.5F, 0 },
            { 1.7F, 100 }, // a server may report more than nominal full volume
            { 0.005F, 1 },
            { 0.004F, 0 },
            { 0.995F, 100 },
            { 0.0F, 0 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.scalar);
            EXPECT_EQ(percent_from_scalar(c.scalar), c.percent);
        }
        // Whole percents must survive the trip there and back, for example 37 to 0.37 to 37.
        for (int percent : { 0, 1, 37, 99, 100 }) {
            SCOPED_TRACE(percent);
            EXPECT_EQ(percent_from_scalar(scalar_from_percent(static_cast<std::uint8_t>(percent))), percent);
        }
        // 250 fits the 8-bit parameter but lies above 100, so it is clamped to full volume.
        EXPECT_EQ(scalar_from_percent(250), 1.0F);
    }

    // No sound server answers at this address, so the commands use the simulated endpoint, as they
    // do on any machine without sound.
    class Volume : public SystemFixture {
    protected:
        void SetUp() override
        {
            SystemFixture::SetUp();
            // The final 1 replaces a value already in the environment, which keeps the test away
            // from the machine's own sound server. The variable outlives the test, so each volume
            // fixture writes its own.
            setenv("PULSE_SERVER", (m_folder / "no-server").c_str(), 1);
        }
    };

    TEST_F(Volume, SetsAndReadsTheSimulatedDevice)
    {
        struct Case {
            std::string_view arguments;
            std::string_view answer;
            std::string_view percent;
        };
        // The rows share one device and run in order. 250 fits in a u8 and is clamped to 100,
        // while 256 and -1 do not fit and are rejected. The rejected rows expect 0 because the
        // third row left the level there.
        const Case cases[] = {
            { R"({"percent":37})", "ok null", "37" },
            { R"({"percent":250})", "ok null", "100" },
            { R"({"percent":0})", "ok null", "0" },
            { R"({"percent":256})",
                "error \"invalid args `percent` for command `volume_set_percent`: invalid value: integer `256`, "
                "expected u8\"",
                "0" },
            { R"({"percent":-1})",
                "error \"invalid args `percent` for command `volume_set_percent`: invalid value: integer `-1`, "
                "expected u8\"",
                "0" },
            { R"({"percent":5.5})",
                "error \"invalid args `percent` for command `volume_set_percent`: invalid type: floating point "
                "`5.5`, expected u8\"",
                "0" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.arguments);
            EXPECT_EQ(call_json("volume_set_percent", c.arguments), c.answer);
            auto state = call("volume_get_state");
            // The trailing comma ends the number, so 37 cannot match 370. The mute flag is left
            // open because this test does not set it.
            EXPECT_NE(state.find(fmt::format("\"percent\":{},", c.percent)), std::string::npos) << state;
        }
    }

    TEST_F(Volume, ToggleTwiceRestoresTheMuteState)
    {
        // Both values are set first, so the exact answers below do not depend on what the device
        // held before.
        ASSERT_EQ(call("volume_set_mute", core::JsonValue { { "muted", false } }), "ok null");
        ASSERT_EQ(call("volume_set_percent", core::JsonValue { { "percent", 64 } }), "ok null");
        EXPECT_EQ(call("volume_get_state"), R"(ok {"percent":64,"muted":false,"available":true})");
        EXPECT_EQ(call("volume_toggle_mute"), "ok true");
        EXPECT_EQ(call("volume_get_state"), R"(ok {"percent":64,"muted":true,"available":true})");
        EXPECT_EQ(call("volume_toggle_mute"), "ok false");
        EXPECT_EQ(call("volume_get_state"), R"(ok {"percent":64,"muted":false,"available":true})");
    }

} // namespace
} // namespace zorva::system

namespace zorva::system {
namespace {

    namespace fs = std::filesystem;

    // A private sound server with one null sink, when the machine has one to start.
    class ServerVolume : public testing::SystemFixture {
    protected:
        void SetUp() override
        {
            SystemFixture::SetUp();
            auto runtime = m_folder / "pulse";
            fs::create_directories(runtime);
            // A runtime folder should be open to its owner alone, and create_directories by itself
            // would follow the umask.
            fs::permissions(runtime, fs::perms::owner_all);
            auto socket = runtime / "native";
            core::ProcessOptions options;
            // -n skips the default start script, so just the two -L modules are loaded. Without
            // daemonizing, the server remains the direct child that m_server can stop, and an idle
            // time of -1 keeps it from quitting between clients. Anonymous access spares the
            // client an authentication cookie.
            options.argv = { "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                "-L", "module-null-sink sink_name=zorva_test_sink",
                "-L", fmt::format("module-native-protocol-unix socket={} auth-anonymous=1", socket.string()) };
            options.null_stdin = options.null_stdout = options.null_stderr = true;
            options.extra_env = { { "XDG_RUNTIME_DIR", runtime.string() }, { "HOME", runtime.string() } };
            auto started = core::start_process(std::move(options));
            // A machine that cannot start the server skips the test. The skip leaves SetUp here,
            // the test body does not run, and TearDown still does.
            if (!started.ok())
                GTEST_SKIP() << "no sound server to start: " << started.error().text;
            m_server.emplace(started.take_value());
            // A started process is not yet listening, so its socket is polled every 20 ms for up
            // to 10 seconds. If it never appears, the assertion below fails the test rather than
            // skipping it.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!fs::exists(socket) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_TRUE(fs::exists(socket));
            setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
        }
        void TearDown() override
        {
            // The server stops before the base tear-down because its socket and runtime folder lie
            // under m_folder.
            m_server.reset(); // kills and reaps it
            SystemFixture::TearDown();
        }
        // Empty when the server could not be started; reset then does nothing.
        std::optional<core::ChildProcess> m_server;
    };

} // namespace
} // namespace zorva::system

namespace zorva::system {
namespace {

    TEST_F(ServerVolume, SetsTheDefaultSinkOfARealServer)
    {
        auto simulated = platform::simulated_volume_endpoint();
        // A marker level: 0.5 differs from the 37 and 100 percent sent below, so a command that
        // fell back to the simulation would show.
        ASSERT_EQ(simulated->set_master_scalar(0.5F).ok(), true);
        EXPECT_EQ(call("volume_set_percent", core::JsonValue { { "percent", 37 } }), "ok null");
        EXPECT_EQ(call("volume_set_mute", core::JsonValue { { "muted", false } }), "ok null");
        EXPECT_EQ(call("volume_get_state"), R"(ok {"percent":37,"muted":false,"available":true})");
        EXPECT_EQ(call("volume_toggle_mute"), "ok true");
        EXPECT_EQ(call("volume_toggle_mute"), "ok false");
        EXPECT_EQ(call("volume_set_percent", core::JsonValue { { "percent", 250 } }), "ok null");
        EXPECT_EQ(call("volume_get_state"), R"(ok {"percent":100,"muted":false,"available":true})");
        // The simulated endpoint was not touched: the server answered.
        EXPECT_EQ(simulated->master_scalar().value(), 0.5F);
    }

} // namespace
} // namespace zorva::system
