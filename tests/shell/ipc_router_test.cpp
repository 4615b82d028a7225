/*
 * Checks that a command reaches its handler only after the permission table has admitted the
 * caller, and that plug-in names take another path than plain commands. Each routing case builds a
 * fresh Fixture, whose router is wired to a recording dispatcher, a list holding one echo plug-in
 * and a table of local grants. route() pushes one request through and returns whatever answer had
 * come by then. An answer made on a worker thread waits in ManualLoop until the test drains it.
 * The last test leaves routing aside and checks the order of plug-in lists.
 */
#include "shell/ipc_router.h"

#include <gtest/gtest.h>

#include <thread>

#include "shell/shell_setup.h"

namespace zorva::shell {
namespace {

// Runs posted tasks when asked, like a main loop turning.
struct ManualLoop final : MainLoop {
    // Guards tasks, because post() runs on a worker thread while the test thread drains the queue.
    std::mutex mutex;
    std::vector<core::Task> tasks;
    void post(core::Task task) override
    {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    // The delay is dropped: such a task runs at the next drain() like any other, so no test has to
    // wait for a clock.
    void post_after(std::chrono::milliseconds, core::Task task) override { post(std::move(task)); }
    // The queue is swapped out under the lock and run after its release, so a task that posts
    // again does not block on the mutex. What it posts stays queued for the next drain().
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
    // Returning false without calling answer marks the call as unknown, and the router then gives
    // the "not found" answer itself.
    bool handle(PluginCall call, AnswerCallback& answer) override
    {
        if (call.call != "echo")
            return false;
        // The body names both the plug-in and the calling window, so "demo:main" shows that the
        // right plug-in got the right caller.
        answer(core::Answer::success(core::json_quote(plugin_name + ":" + call.caller.window_label)));
        return true;
    }
};

// Every name the cases route is granted to local pages of the window and web view "main", except
// those with "refused" in them.
config::PermissionTable test_table()
{
    config::PermissionTable table;
    config::CommandGrant grant { config::OriginKind::Local, { "main" }, { "main" }, std::nullopt };
    // refused_command has no entry at all and is refused for that, while refused_by_deny below is
    // refused although it is granted.
    for (const char* name : { "sync_command", "async_command", "unknown_command", "plugin:demo|echo",
             "plugin:demo|other", "plugin:missing|echo", "plugin:demo" })
        table.allowed[name] = { grant };
    table.allowed["refused_by_deny"] = { grant };
    table.denied["refused_by_deny"] = { grant };
    return table;
}

// Members are built in the order they are declared. router comes last because it takes table and
// plugins, and its dispatcher uses the members above through this.
struct Fixture {
    ManualLoop loop;
    PluginList plugins;
    config::PermissionTable table = test_table();
    std::vector<std::string> dispatched;
    // Filled by async_command. It has to be joined before it is reset or filled again, since
    // destroying a joinable std::thread ends the process.
    std::optional<std::thread> worker;
    IpcRouter router { table,
        [this](core::CommandRequest request, core::Responder responder) {
            dispatched.push_back(request.name);
            if (request.name == "sync_command") {
                responder(core::Answer::success("1"));
                return true;
            }
            if (request.name == "async_command") {
                // As the registry does: the answer made on a worker is posted to the main loop.
                worker.emplace([this, responder = std::move(responder)]() mutable {
                    // This runs on the worker, which only hands the responder on; the responder is
                    // called by the thread that drains the loop. The lambdas are mutable because
                    // moving a captured responder changes the closure.
                    loop.post([responder = std::move(responder)]() mutable {
                        responder(core::Answer::failure("late"));
                    });
                });
                return true;
            }
            return false;
        },
        plugins };
    Fixture()
    {
        // The plug-in is added after router was built, so router has to see the list itself and
        // not a snapshot of it.
        auto plugin = std::make_unique<EchoPlugin>();
        plugin->plugin_name = "demo";
        plugins.add(std::move(plugin));
    }
    // Joins a worker still running before the loop it posts to is destroyed.
    ~Fixture()
    {
        if (worker)
            worker->join();
    }

    std::optional<core::Answer> route(std::string command, Caller caller = { "main", "main", "app://localhost/index.html" })
    {
        IpcRequest request;
        request.command = std::move(command);
        std::optional<core::Answer> answer;
        router.route(std::move(request), caller, [&answer](core::Answer given) { answer = std::move(given); });
        return answer;
    }
};

TEST(IpcRouter, RoutesByNameAfterTheKeyAndTheCapabilityCheck)
{
    struct Case {
        const char* command;
        bool ok;
        const char* body;
        // Whether the dispatcher was asked. unknown_command and plugin:demo|other both end in "not
        // found", but only the first went through it.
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

TEST(IpcRouter, TheCapabilityTableDecidesForEveryCaller)
{
    struct Case {
        const char* name;
        const char* command;
        Caller caller;
        bool admitted;
    };
    const Case cases[] = {
        { "granted", "sync_command", { "main", "main", "app://localhost/index.html" }, true },
        { "not in the table", "refused_command", { "main", "main", "app://localhost/index.html" }, false },
        { "denied wins over allowed", "refused_by_deny", { "main", "main", "app://localhost/" }, false },
        { "another window and web view", "sync_command", { "other", "other", "app://localhost/" }, false },
        // The origin is the web view's own address: a remote page never passes a local grant.
        { "a remote page", "sync_command", { "main", "main", "https://example.com/" }, false },
        { "a look-alike host", "sync_command", { "main", "main", "app://localhost.example/" }, false },
        { "a plug-in call", "plugin:demo|echo", { "main", "main", "http://127.0.0.1:9/" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        auto answer = fixture.route(c.command, c.caller);
        ASSERT_TRUE(answer);
        if (c.admitted) {
            EXPECT_TRUE(answer->ok) << answer->body;
            continue;
        }
        EXPECT_FALSE(answer->ok);
        EXPECT_EQ(answer->body, core::json_quote(fmt::format("Command {} not allowed by ACL", c.command)));
        EXPECT_TRUE(fixture.dispatched.empty());
    }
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
    std::optional<core::Answer> late;
    {
        IpcRequest request;
        request.command = "async_command";
        fixture.router.route(std::move(request), { "main", "main", "app://localhost/" },
            [&late](core::Answer given) { late = std::move(given); });
        // Once the join returns, the task is surely queued, so an empty late means that the answer
        // waits for the loop and not for a slow worker.
        fixture.worker->join();
        fixture.worker.reset();
        EXPECT_FALSE(late);
        fixture.loop.drain();
    }
    ASSERT_TRUE(late);
    EXPECT_FALSE(late->ok);
    EXPECT_EQ(late->body, "\"late\"");
}

TEST(ShellSetup, APluginAddedAgainLeavesItsPlaceForTheEnd)
{
    ShellSetup setup;
    auto none = [](PluginHost&) -> core::Result<std::unique_ptr<Plugin>> { return core::fail("unused"); };
    setup.plugins.add("dialog", none).add("http", none).add("opener", none).add("dialog", none);
    EXPECT_EQ(setup.plugins.names(), (std::vector<std::string> { "http", "opener", "dialog" }));

    // The list of built plug-ins keeps the same rule as the setup list: adding a, b, a leaves b,
    // a.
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
