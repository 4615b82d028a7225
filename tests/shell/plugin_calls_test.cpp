/*
 * Drives the event and opener plug-ins directly through handle(), without a router, and compares
 * each answer with its exact text. The helper call() sends a request as window and web view "main"
 * and waits, since an answer may come from another thread. The event tests share a hub and a list
 * of delivered events, which show what a call did besides answering. The last opener test puts a
 * shell script named gio first on PATH and checks how its exit is turned into an answer.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <future>

#include "config/build_profile.h"
#include "config/permissions.h"
#include "shell/event_hub.h"
#include "shell/plugins.h"
#include "support/environment.h"
#include "support/temp_folder.h"

namespace zorva::shell {
namespace {

// One call through a plug-in as the router makes it (ids as the page sends them: unsigned numbers): its answer as "ok <json>" / "error <json>",
// or "not found".
std::string call(Plugin& plugin, std::string_view name, core::JsonValue arguments)
{
    PluginCall request;
    request.call = std::string(name);
    request.arguments = std::move(arguments);
    request.caller = { "main", "main", "app://localhost/" };
    // A call on the pool answers from there.
    auto answer = std::make_shared<std::promise<std::string>>();
    // The callback holds a share of the promise, so an answer that comes after the wait below has
    // given up still has somewhere to go.
    AnswerCallback callback
        = [answer](core::Answer given) { answer->set_value((given.ok ? "ok " : "error ") + given.body); };
    // The promise is left unset when the plug-in does not know the name, so this has to return
    // before the wait.
    if (!plugin.handle(std::move(request), callback))
        return "not found";
    auto future = answer->get_future();
    // Without a limit, an answer that is lost would hang the whole test run.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        return "no answer";
    return future.get();
}

// plugin is declared last because it is made from app and hub, and its callback fills delivered
// through this.
struct EventPluginTest : ::testing::Test {
    core::AppContext app { core::AppPaths {}, 1 };
    EventHub hub;
    std::vector<std::string> delivered;
    std::unique_ptr<Plugin> plugin = make_event_plugin(
        app, hub, [this](std::string event, core::JsonValue payload, std::optional<std::string> label) {
            // One line for each event: name, payload as JSON and target label, with * where there
            // is no target. Emitting "ok" with [1,2] gives "ok [1,2] *".
            delivered.push_back(event + " " + payload.dump() + " " + label.value_or("*"));
        });
};

TEST_F(EventPluginTest, ReadsItsArgumentsWithTheCommandTexts)
{
    struct Case {
        std::string_view call;
        core::JsonValue arguments;
        std::string answer;
    };
    const std::string bad_name = "event names may hold only letters, digits, `-`, `/`, `:` and `_`";
    // The rows run in order on one plug-in. The refused listen calls use up no id, so the first
    // valid one still answers 1.
    const Case cases[] = {
        { "listen", core::JsonValue::object(),
            "error \"invalid args `event` for command `listen`: command listen missing required key event\"" },
        { "listen", { { "event", "a b" }, { "handler", 1 } },
            "error \"invalid args `event` for command `listen`: " + bad_name + "\"" },
        // A name that is not text is refused like a bad name.
        { "emit", { { "event", 5 } }, "error \"invalid args `event` for command `emit`: " + bad_name + "\"" },
        { "listen", { { "event", "ok" } },
            "error \"invalid args `handler` for command `listen`: expected a callback id\"" },
        { "listen", { { "event", "ok" }, { "handler", -1 } },
            "error \"invalid args `handler` for command `listen`: expected a callback id\"" },
        { "unlisten", { { "event", "ok" } },
            "error \"invalid args `eventId` for command `unlisten`: expected an event id\"" },
        { "emit_to", { { "event", "ok" } },
            "error \"invalid args `target` for command `emit_to`: command emit_to missing required key target\"" },
        { "listen", { { "event", "ok" }, { "handler", 4u } }, "ok 1" },
        { "emit", { { "event", "ok" }, { "payload", { 1, 2 } } }, "ok null" },
        { "nothing", core::JsonValue::object(), "not found" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.arguments.dump());
        EXPECT_EQ(call(*plugin, c.call, c.arguments), c.answer);
    }
    // Only the valid emit got through; the refused emit and emit_to delivered nothing.
    EXPECT_EQ(delivered, std::vector<std::string> { "ok [1,2] *" });
    EXPECT_EQ(plugin->calls().names(), (std::vector<std::string> { "emit", "emit_to", "listen", "unlisten" }));
}

TEST_F(EventPluginTest, ListeningRecordsTheCallersWebview)
{
    EXPECT_EQ(call(*plugin, "listen", { { "event", "tick" }, { "handler", 9u } }), "ok 1");
    auto deliveries = hub.deliveries("tick", nullptr);
    ASSERT_EQ(deliveries.size(), 1u);
    // The label is taken from the caller in the request, as the arguments name just the event and
    // the handler.
    EXPECT_EQ(deliveries[0].webview_label, "main");
    EXPECT_EQ(deliveries[0].handler, 9u);
}

TEST(OpenerPlugin, ReadsItsArgumentsBeforeAnythingStarts)
{
    core::AppContext app(core::AppPaths {}, 1);
    config::PermissionTable table;
    // The table grants nothing, yet the answers below complain of the arguments, so these are read
    // before a permission could be missed.
    auto plugin = make_opener_plugin(app, table);
    EXPECT_EQ(call(*plugin, "open_url", core::JsonValue::object()),
        "error \"invalid args `url` for command `open_url`: command open_url missing required key url\"");
    EXPECT_EQ(call(*plugin, "reveal_item_in_dir", core::JsonValue::object()),
        "error \"invalid args `path` for command `reveal_item_in_dir`: command reveal_item_in_dir missing required "
        "key path\"");
    EXPECT_EQ(call(*plugin, "reveal_item_in_dir", { { "path", "/no/such/item/here" } }),
        "error \"No such file or directory (os error 2)\"");
}

// The opener is waited for, so that an address nothing could open is an error with its reason, not
// an "ok" the member never sees come true.
TEST(OpenerPlugin, OpeningAnAddressAnswersTheOpenersVerdict)
{
    zorva::testing::TempFolder folder;
    zorva::testing::ScopedEnvironment environment;
    // The folder comes first so that its gio is found before an installed one. /usr/bin and /bin
    // stay on the path because the scripts run sleep.
    environment.set("PATH", folder.path().string() + ":/usr/bin:/bin");
    core::AppContext app(core::AppPaths {}, 1);
    // Here the address has to pass the permission check before an opener is started, so the table
    // comes from the compiled profile instead of being empty.
    config::PermissionTable table = config::build_permission_table(config::compiled_profile());
    auto plugin = make_opener_plugin(app, table);
    struct Case {
        const char* name;
        std::string script; // the body of a stand-in `gio`
        std::string answer;
    };
    // $$ is the script's own shell, so that row ends gio itself with SIGTERM, which is signal 15.
    // "sleep 5 &" leaves a child behind an opener that has ended, while "exec sleep 5" replaces
    // the shell, so the opener itself is what still runs.
    const Case cases[] = {
        { "no handler", "echo \"gio: $2: Operation not supported\" >&2; exit 2",
            "error \"nothing on this desktop could open it (gio exited with code 2)\"" },
        { "ended by a signal", "kill -TERM $$",
            "error \"nothing on this desktop could open it (gio was ended by signal 15)\"" },
        { "opened", "exit 0", "ok null" },
        // A handler started in the background keeps running: that is no failure.
        { "handler left running", "sleep 5 & exit 0", "ok null" },
        // An opener still at work when the verdict is due is still opening.
        { "opener still running", "exec sleep 5", "ok null" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto gio = folder.path() / "gio";
        // The stream is a temporary and closes the file at the end of the statement. A script
        // still open for writing could not be executed.
        std::ofstream(gio) << "#!/bin/sh\n" << c.script << "\n";
        ::chmod(gio.c_str(), 0755);
        EXPECT_EQ(call(*plugin, "open_url", { { "url", "https://example.com/pay" } }), c.answer);
    }
}

} // namespace
} // namespace zorva::shell
