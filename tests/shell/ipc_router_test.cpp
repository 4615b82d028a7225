#include "shell/ipc_router.h"

#include <gtest/gtest.h>

#include <thread>

#include "shell/builder.h"

namespace zorva::shell {
namespace {

// Runs posted tasks when asked, like a main loop turning.
struct ManualLoop final : MainLoop {
    std::mutex mutex;
    std::vector<core::Task> tasks;
    void post(core::Task task) override
    {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    void post_after(std::chrono::milliseconds, core::Task task) override { post(std::move(task)); }
    void drain()
    {
        std::vector<core::Task> now;
        {
            std::lock_guard lock(mutex);
            now.swap(tasks);
        }
        for (auto& task : now)
            task();
    }
};

struct EchoPlugin final : Plugin {
    std::string plugin_name;
    std::string_view name() const override { return plugin_name; }
    bool handle(PluginCall call, AnswerCallback& answer) override
    {
        if (call.call != "echo")
            return false;
        answer(IpcAnswer::value(core::json_quote(plugin_name + ":" + call.caller.window_label)));
        return true;
    }
};

struct Fixture {
    ManualLoop loop;
    PluginList plugins;
    std::vector<std::string> dispatched;
    std::vector<std::string> checked;
    std::optional<std::thread> worker;
    IpcRouter router { "the-key",
        [this](std::string_view command, const Caller&) -> std::optional<std::string> {
            checked.emplace_back(command);
            if (command.find("refused") != std::string_view::npos)
                return fmt::format("Command {} not allowed by ACL", command);
            return std::nullopt;
        },
        [this](core::CommandRequest request, core::Responder responder) {
            dispatched.push_back(request.name);
            if (request.name == "sync_command") {
                responder(core::CommandAnswer::success("1"));
                return true;
            }
            if (request.name == "async_command") {
                // As the registry does: the answer made on a worker is posted to the main loop.
                worker.emplace([this, responder = std::move(responder)]() mutable {
                    loop.post([responder = std::move(responder)]() mutable {
                        responder(core::CommandAnswer::failure("late"));
                    });
                });
                return true;
            }
            return false;
        },
        plugins, loop };
    Fixture()
    {
        auto plugin = std::make_unique<EchoPlugin>();
        plugin->plugin_name = "demo";
        plugins.add(std::move(plugin));
    }
    ~Fixture()
    {
        if (worker)
            worker->join();
    }

    std::optional<IpcAnswer> route(std::string command, std::string key = "the-key")
    {
        IpcRequest request;
        request.command = std::move(command);
        request.invoke_key = std::move(key);
        std::optional<IpcAnswer> answer;
        auto outcome = router.route(std::move(request), { "main", "main", "app://localhost/index.html" },
            [&answer](IpcAnswer given) { answer = std::move(given); });
        if (outcome == RouteOutcome::Dropped) {
            EXPECT_FALSE(answer);
        }
        return answer;
    }
};

TEST(IpcRouter, RoutesByNameAfterTheKeyAndTheCapabilityCheck)
{
    struct Case {
        const char* command;
        bool ok;
        const char* body;
        bool dispatched;
    };
    const Case cases[] = {
        { "sync_command", true, "1", true },
        { "unknown_command", false, "\"Command unknown_command not found\"", true },
        { "refused_command", false, "\"Command refused_command not allowed by ACL\"", false },
        { "plugin:demo|echo", true, "\"demo:main\"", false },
        { "plugin:demo|other", false, "\"Command plugin:demo|other not found\"", false },
        { "plugin:missing|echo", false, "\"Command plugin:missing|echo not found\"", false },
        // Without the bar it is not a plug-in name: the dispatcher gets it.
        { "plugin:demo", false, "\"Command plugin:demo not found\"", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Fixture fixture;
        auto answer = fixture.route(c.command);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->ok, c.ok);
        EXPECT_EQ(answer->body, c.body);
        EXPECT_EQ(!fixture.dispatched.empty(), c.dispatched);
    }
}

TEST(IpcRouter, ABadKeyIsDroppedBeforeAnyCheck)
{
    Fixture fixture;
    testing::internal::CaptureStderr();
    for (std::string key : { "", "the-kez", "the-key-", "THE-KEY" })
        EXPECT_FALSE(fixture.route("sync_command", key));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fixture.checked.empty());
    EXPECT_TRUE(fixture.dispatched.empty());
    EXPECT_NE(log.find("invoke key does not match"), std::string::npos);
}

TEST(IpcRouter, AnAnswerFromAWorkerIsFinishedOnTheMainLoop)
{
    Fixture fixture;
    auto answer = fixture.route("async_command");
    EXPECT_FALSE(answer);
    fixture.worker->join();
    fixture.worker.reset();
    EXPECT_FALSE(answer);
    // The answer waits in the loop's queue until the loop turns.
    std::optional<IpcAnswer> late;
    {
        IpcRequest request;
        request.command = "async_command";
        request.invoke_key = "the-key";
        fixture.router.route(std::move(request), {}, [&late](IpcAnswer given) { late = std::move(given); });
        fixture.worker->join();
        fixture.worker.reset();
        EXPECT_FALSE(late);
        fixture.loop.drain();
    }
    ASSERT_TRUE(late);
    EXPECT_FALSE(late->ok);
    EXPECT_EQ(late->body, "\"late\"");
}

TEST(ShellBuilder, APluginAddedAgainLeavesItsPlaceForTheEnd)
{
    ShellBuilder builder;
    auto none = [](PluginHost&) -> core::Result<std::unique_ptr<Plugin>> { return core::fail("unused"); };
    builder.plugin("dialog", none).plugin("http", none).plugin("opener", none).plugin("dialog", none);
    EXPECT_EQ(builder.plugin_names(), (std::vector<std::string> { "http", "opener", "dialog" }));

    PluginList list;
    for (const char* name : { "a", "b", "a" }) {
        auto plugin = std::make_unique<EchoPlugin>();
        plugin->plugin_name = name;
        list.add(std::move(plugin));
    }
    EXPECT_EQ(list.names(), (std::vector<std::string> { "b", "a" }));
}

} // namespace
} // namespace zorva::shell
