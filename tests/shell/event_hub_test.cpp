/*
 * Exercises the event plumbing between the application and its pages: listeners in a hub, the
 * envelopes made for them, the names and targets a page may send, and the emitter that hands
 * events to the main loop. Ids returned by listen tie the hub's steps together, since they appear
 * in the envelopes and are needed to stop listening. The last test covers the parsing of keyboard
 * shortcuts.
 */
#include "shell/event_hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/accelerator.h"
#include "support/result_checks.h"

namespace zorva::shell {
namespace {

TEST(EventEnvelope, CarriesTheEventItsListenerIdAndThePayload)
{
    EXPECT_EQ(event_envelope("terminal-output", 3, "chunk"),
        (core::JsonValue { { "event", "terminal-output" }, { "id", 3 }, { "payload", "chunk" } }));
    EXPECT_TRUE(event_envelope("x", 1, nullptr)["payload"].is_null());
}

// Listeners are served in the order they were added, each with its own id in the envelope. The
// checks build on one another: a removal shrinks what the next deliveries call returns.
TEST(EventHub, DeliversToEveryListenerOrToThoseOfALabel)
{
    EventHub hub;
    auto main_id = hub.listen("terminal-output", "main", "main", 10);
    auto child_id = hub.listen("terminal-output", "main-2", "main-2", 20);
    hub.listen("other", "main", "main", 30);

    auto all = hub.deliveries("terminal-output", "x");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].handler, 10u);
    EXPECT_EQ(all[0].envelope["id"], main_id);
    EXPECT_EQ(all[1].handler, 20u);
    EXPECT_EQ(all[1].envelope["id"], child_id);

    auto to_label = hub.deliveries("terminal-output", "x", std::string("main-2"));
    ASSERT_EQ(to_label.size(), 1u);
    EXPECT_EQ(to_label[0].webview_label, "main-2");

    hub.unlisten("other", main_id); // the id belongs to another event: nothing changes
    EXPECT_EQ(hub.deliveries("terminal-output", "x").size(), 2u);
    hub.unlisten("terminal-output", main_id);
    EXPECT_EQ(hub.deliveries("terminal-output", "x").size(), 1u);
    hub.forget_webview("main-2");
    EXPECT_TRUE(hub.deliveries("terminal-output", "x").empty());
    // What remains is the listener for the other event, which none of the removals touched.
    EXPECT_EQ(hub.listener_count(), 1u);
}

TEST(EventNames, AllowLettersDigitsAndFewMarks)
{
    for (const char* name : { "terminal-output", "zorva://moved", "a_b/c:d", "X1" })
        EXPECT_TRUE(is_valid_event_name(name)) << name;
    // An empty name is refused, and so is a letter outside ASCII.
    for (const char* name : { "", "with space", "semi;colon", "quote\"", "é" })
        EXPECT_FALSE(is_valid_event_name(name)) << name;
}

TEST(EventTargets, ReadTheKindsThePageSends)
{
    auto any = read_event_target({ { "kind", "Any" } });
    ASSERT_OK(any);
    EXPECT_EQ(any.value().kind, EventTarget::Kind::Any);
    auto labelled = read_event_target({ { "kind", "WebviewWindow" }, { "label", "main" } });
    ASSERT_OK(labelled);
    EXPECT_EQ(labelled.value().label, "main");
    // A window target is refused without its label, and a bare string is refused because the kind
    // is read from an object.
    EXPECT_FALSE(read_event_target({ { "kind", "WebviewWindow" } }).ok());
    EXPECT_FALSE(read_event_target({ { "kind", "Nowhere" } }).ok());
    EXPECT_FALSE(read_event_target("Any").ok());
}

// Stores tasks instead of running them, so the test decides when the loop turns. The lock is
// needed because post is called from the worker thread.
struct QueueLoop final : MainLoop {
    std::mutex mutex;
    std::vector<core::Task> tasks;
    void post(core::Task task) override
    {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    // The delay is dropped: a delayed task simply joins the queue in order.
    void post_after(std::chrono::milliseconds, core::Task task) override { post(std::move(task)); }
};

TEST(EventEmitter, EventsFromAnyThreadAreDeliveredOnTheLoopInOrder)
{
    QueueLoop loop;
    std::vector<std::string> delivered;
    // This receiver has to call taken itself. It is empty for emit and set for emit_then, which
    // the recorded suffix shows.
    EventEmitter emitter(loop, [&](std::string event, core::JsonValue payload, std::function<void()> taken) {
        delivered.push_back(event + "=" + payload.dump() + (taken ? " then" : ""));
        if (taken)
            taken();
    });
    std::atomic<int> taken = 0;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            emitter.emit("terminal-output", i);
        emitter.emit_then("terminal-output", 3, [&] { ++taken; });
    });
    // After the join nothing posts any more, so the tasks can be read below without the lock.
    worker.join();
    EXPECT_TRUE(delivered.empty()); // nothing runs on the emitting thread
    EXPECT_EQ(taken, 0);
    for (auto& task : loop.tasks)
        task();
    EXPECT_EQ(delivered,
        (std::vector<std::string> { "terminal-output=0", "terminal-output=1", "terminal-output=2", "terminal-output=3 then" }));
    EXPECT_EQ(taken, 1);
}

TEST(Accelerators, ParseModifiersAndKeyNames)
{
    struct Case {
        const char* text;
        bool shift, control, alt, super;
        const char* key;
    };
    // Letters come out in lower case and KeyA is reduced to a, while F11 keeps its form and Enter
    // becomes Return. CommandOrControl sets control and leaves super false.
    const Case cases[] = {
        { "F11", false, false, false, false, "F11" },
        { "CommandOrControl+Shift+K", true, true, false, false, "k" },
        { "Alt+Space", false, false, true, false, "space" },
        { "Super+Enter", false, false, false, true, "Return" },
        { "ctrl+KeyA", false, true, false, false, "a" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_accelerator(c.text);
        ASSERT_OK(parsed);
        EXPECT_EQ(parsed.value().shift, c.shift);
        EXPECT_EQ(parsed.value().control, c.control);
        EXPECT_EQ(parsed.value().alt, c.alt);
        EXPECT_EQ(parsed.value().super, c.super);
        EXPECT_EQ(parsed.value().key, c.key);
    }
    for (const char* bad : { "", "Shift+", "Hyper+F1", "Ctrl++" })
        EXPECT_FALSE(parse_accelerator(bad).ok()) << bad;
}

} // namespace
} // namespace zorva::shell
