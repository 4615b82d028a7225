/*
 * Checks how a CommandRegistry turns a command name and JSON arguments into one answer. The
 * Registry fixture registers small commands and runs them through call(), which gives the whole
 * answer as a line that starts with ok, error or not found. RegistryOnALoop hands the context a
 * ManualLoop instead: start() begins a call and returns a slot, and an asynchronous or deferred
 * answer fills it when m_loop.drain() runs. A bad argument is answered at once in both, without
 * the body. The last test looks at the context's poster by itself, without a registry.
 */
#include "core/registry.h"
#include "support/command_call.h"
#include "support/manual_loop.h"
#include "support/result_checks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zorva::core {
namespace {

    struct Pair {
        std::string name;
        std::uint32_t size = 0;

        static constexpr std::string_view json_name = "Pair";
        // The order matters as well as the names: an array is read by position, so ["n",1] fills
        // name and then size.
        static constexpr auto fields()
        {
            return std::tuple { field("name", &Pair::name), field("size", &Pair::size) };
        }
    };

    class Registry : public ::testing::Test {
    protected:
        Registry()
            : m_app(AppPaths {}, 2)
        {
            m_registry.add(
                "test_echo_optional",
                [](std::optional<std::string> text, std::optional<std::int32_t> number) -> Result<JsonValue> {
                    return JsonValue { { "text", text ? JsonValue(*text) : JsonValue() },
                        { "number", number ? JsonValue(*number) : JsonValue() } };
                },
                arg<std::optional<std::string>>("text"), arg<std::optional<std::int32_t>>("number"));
            // The counter lets a test tell a refusal made before the body from one made by it.
            m_registry.add(
                "test_two_required",
                [this](std::string, Pair) -> Result<void> {
                    ++m_body_calls;
                    return success();
                },
                arg<std::string>("first"), arg<Pair>("second"));
            m_registry.add("test_record_answer", []() -> Result<Pair> { return Pair { "a", 3 }; });
            m_registry.add("test_fails", []() -> Result<std::string> { return fail("no {}", "luck"); });
            m_registry.add("test_throws", []() -> Result<void> { throw std::runtime_error("boom"); });
            // Answers true when the body ran on another thread. The CommandContext comes from the
            // registry and is not among the declared arguments.
            m_registry.add_async("test_async_thread", [](CommandContext&) -> Result<bool> {
                return std::this_thread::get_id() != s_main_thread;
            });
        }

        std::string call(std::string_view name, std::string_view arguments)
        {
            auto parsed = parse_json(arguments);
            EXPECT_OK(parsed);
            return zorva::testing::call_command(m_registry, m_app, name, parsed.take_value());
        }

        // Set during static initialisation, so it holds the thread that runs main whichever test
        // asks first.
        static inline std::thread::id s_main_thread = std::this_thread::get_id();
        AppContext m_app;
        CommandRegistry m_registry;
        int m_body_calls = 0;
    };

    TEST_F(Registry, ReadsArgumentsInOrderAndStopsAtTheFirstBadOne)
    {
        struct Case {
            std::string_view arguments;
            std::string_view expected;
        };
        // In the second case both arguments are bad, yet just the first is named, because they are
        // read in the order they were declared. The last case shows that a record may come as an
        // array and that an unknown key is ignored.
        const Case cases[] = {
            { "{}",
                "error \"invalid args `first` for command `test_two_required`: command test_two_required missing "
                "required key first\"" },
            { R"({"second":5})",
                "error \"invalid args `first` for command `test_two_required`: command test_two_required missing "
                "required key first\"" },
            { R"({"first":"a"})",
                "error \"invalid args `second` for command `test_two_required`: command test_two_required missing "
                "required key second\"" },
            { R"({"first":"a","second":{"name":"n"}})",
                "error \"invalid args `second` for command `test_two_required`: missing field `size`\"" },
            { R"({"first":"a","second":{"name":"n","size":-1}})",
                "error \"invalid args `second` for command `test_two_required`: invalid value: integer `-1`, "
                "expected u32\"" },
            { R"({"first":"a","second":["n",1,2]})",
                "error \"invalid args `second` for command `test_two_required`: invalid length 3, expected fewer "
                "elements in array\"" },
            { R"({"first":"a","second":["n",1],"extra":[]})", "ok null" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.arguments);
            EXPECT_EQ(call("test_two_required", c.arguments), c.expected);
        }
        EXPECT_EQ(m_body_calls, 1);
    }

    TEST_F(Registry, TakesNullForAnAbsentOptionalArgument)
    {
        // The body puts text first; the answer has number first because the JSON object sorts its
        // keys.
        EXPECT_EQ(call("test_echo_optional", "{}"), R"(ok {"number":null,"text":null})");
        EXPECT_EQ(call("test_echo_optional", R"({"text":null,"number":null})"), R"(ok {"number":null,"text":null})");
        EXPECT_EQ(call("test_echo_optional", R"({"text":"t","number":-4})"), R"(ok {"number":-4,"text":"t"})");
        // 2147483648 is one more than an int32 can hold. An optional argument stands for absent or
        // null, not for a value that failed to read.
        EXPECT_EQ(call("test_echo_optional", R"({"number":2147483648})"),
            "error \"invalid args `number` for command `test_echo_optional`: invalid value: integer `2147483648`, "
            "expected i32\"");
    }

    TEST_F(Registry, AnswersValuesErrorsAndNames)
    {
        EXPECT_EQ(call("test_record_answer", "{}"), R"(ok {"name":"a","size":3})");
        EXPECT_EQ(call("test_fails", "{}"), "error \"no luck\"");
        EXPECT_EQ(call("test_throws", "{}"), "error \"boom\"");
        EXPECT_EQ(call("test_async_thread", "{}"), "ok true");
        EXPECT_EQ(call("TEST_fails", "{}"), "not found");
        EXPECT_EQ(call("test_fails ", "{}"), "not found");
        EXPECT_TRUE(m_registry.is_async("test_async_thread"));
        EXPECT_FALSE(m_registry.is_async("test_fails"));
        // It was added last and comes first, so names() is not in the order of registration.
        EXPECT_EQ(m_registry.names().front(), "test_async_thread");
        // The name is quoted as received, so its trailing space and the one in the text make two.
        EXPECT_EQ(command_not_found_text("Test_fails "), "Command Test_fails  not found");
    }

    TEST_F(Registry, MatchesNamesOfAnyLengthAndKnowsTheirKeys)
    {
        const std::string long_name(200, 'n');
        for (const std::string& name : { std::string("a"), long_name }) {
            SCOPED_TRACE(name.size());
            m_registry.add(name, [](std::int32_t n) -> Result<std::int32_t> { return n + 1; }, arg<std::int32_t>("n"));
            EXPECT_EQ(call(name, R"({"n":1})"), "ok 2");
            EXPECT_EQ(m_registry.argument_keys(name), std::vector<std::string> { "n" });
        }
        EXPECT_EQ(m_registry.argument_keys("test_two_required"), (std::vector<std::string> { "first", "second" }));
        EXPECT_TRUE(m_registry.argument_keys("test_record_answer").empty());
        // An unknown command and one without arguments look the same here, so an empty list does
        // not prove that a command exists.
        EXPECT_TRUE(m_registry.argument_keys("no_such_command").empty());
    }

    TEST_F(Registry, RefusesABytesPayloadForANamedArgument)
    {
        CommandRequest request;
        request.name = "test_two_required";
        request.bytes_payload = true;
        std::string answer;
        // True comes back although the call is refused, because the responder was given an answer.
        // It can capture a local by reference since it runs before invoke returns here.
        EXPECT_TRUE(m_registry.invoke(m_app, request, [&](Answer a) { answer = a.body; }));
        EXPECT_EQ(answer,
            "\"invalid args `first` for command `test_two_required`: command test_two_required expected a value "
            "for key first but the IPC call used a bytes payload\"");
    }

    // Texts and generic values move out of the parsed arguments; the values and the refusals are the
    // reader's either way.
    TEST_F(Registry, MovesTextsOutOfTheArgumentsWithTheReadersTexts)
    {
        m_registry.add(
            "test_takes",
            [](std::vector<std::string> names, std::optional<std::string> note, JsonValue any) -> Result<JsonValue> {
                return JsonValue { { "names", names }, { "note", note ? JsonValue(*note) : JsonValue() },
                    { "any", any } };
            },
            arg<std::vector<std::string>>("names"), arg<std::optional<std::string>>("note"), arg<JsonValue>("any"));
        struct Case {
            std::string_view arguments;
            std::string_view expected;
        };
        const Case cases[] = {
            { R"({"names":["a","b"],"note":"n","any":{"k":[1]}})",
                R"(ok {"any":{"k":[1]},"names":["a","b"],"note":"n"})" },
            { R"({"names":[],"note":null,"any":null})", R"(ok {"any":null,"names":[],"note":null})" },
            { R"({"names":["a",1],"any":0})",
                "error \"invalid args `names` for command `test_takes`: invalid type: integer `1`, expected a "
                "string\"" },
            { R"({"names":"a","any":0})",
                "error \"invalid args `names` for command `test_takes`: invalid type: string \\\"a\\\", expected a "
                "sequence\"" },
            { R"({"names":[],"note":5,"any":0})",
                "error \"invalid args `note` for command `test_takes`: invalid type: integer `5`, expected a "
                "string\"" },
            { R"({"names":[],"note":"n"})",
                "error \"invalid args `any` for command `test_takes`: command test_takes missing required key "
                "any\"" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.arguments);
            EXPECT_EQ(call("test_takes", c.arguments), c.expected);
        }

        // A long text reaches the body in the document's own storage.
        const char* stored = nullptr;
        const char* received = nullptr;
        m_registry.add(
            "test_takes_text",
            [&received](std::string text) -> Result<void> {
                received = text.data();
                return success();
            },
            arg<std::string>("text"));
        CommandRequest request;
        request.name = "test_takes_text";
        // The text has to be long. A short one lives inside the string object itself, so its
        // address would change even when it is moved, while 4096 characters sit on the heap and
        // keep theirs.
        request.arguments = JsonValue { { "text", std::string(4096, 'x') } };
        stored = request.arguments["text"].get_ref<const std::string&>().data();
        EXPECT_TRUE(m_registry.invoke(m_app, std::move(request), [](Answer) {}));
        EXPECT_EQ(received, stored);
    }

    // With a main loop, asynchronous and deferred answers reach the responder only when the loop
    // turns, on the loop's thread.
    class RegistryOnALoop : public ::testing::Test {
    protected:
        RegistryOnALoop()
            : m_app(AppPaths {}, 2)
        {
            m_app.set_poster(&m_loop);
            m_registry.add_async("test_async", []() -> Result<std::string> { return std::string("done"); });
            // The body returns nothing and parks its Reply in m_replies, which leaves each test to
            // choose when, and from which thread, the answer is given.
            m_registry.add_deferred<std::int32_t>(
                "test_deferred",
                [this](Reply<std::int32_t> reply, std::int32_t n) {
                    ++m_body_calls;
                    m_replies.push_back(std::move(reply));
                    (void)n;
                },
                arg<std::int32_t>("n"));
            // The length is given because the text holds a zero, where a plain literal would end.
            m_registry.add_deferred<Bytes>("test_deferred_bytes", [](Reply<Bytes> reply) {
                reply(Bytes { std::string("a\0b", 3) });
            });
        }
        ~RegistryOnALoop() override { m_app.set_poster(nullptr); }

        // Starts a call; its answer lands in the returned slot when it comes.
        std::shared_ptr<std::optional<Answer>> start(std::string_view name, JsonValue arguments)
        {
            // The slot is shared with the responder, so an answer that comes after the caller has
            // dropped it still has somewhere to land.
            auto slot = std::make_shared<std::optional<Answer>>();
            CommandRequest request;
            request.name = std::string(name);
            request.arguments = std::move(arguments);
            auto thread = std::this_thread::get_id();
            // The thread that starts the call is also the one that drains the loop, so an answer
            // delivered straight from a worker would fail here.
            EXPECT_TRUE(m_registry.invoke(m_app, std::move(request), [slot, thread](Answer answer) {
                EXPECT_EQ(std::this_thread::get_id(), thread);
                *slot = std::move(answer);
            }));
            return slot;
        }

        // Declared before m_app, so it exists when the constructor hands it over and is destroyed
        // after the context that was given its address.
        zorva::testing::ManualLoop m_loop;
        AppContext m_app;
        CommandRegistry m_registry;
        std::vector<Reply<std::int32_t>> m_replies;
        int m_body_calls = 0;
    };

    TEST_F(RegistryOnALoop, AnAsynchronousAnswerWaitsForTheLoop)
    {
        auto answer = start("test_async", JsonValue::object());
        // Without this wait the empty slot below could just mean that the worker had not finished,
        // and drain might find nothing to run.
        m_loop.wait_for_post();
        EXPECT_FALSE(*answer);
        m_loop.drain();
        ASSERT_TRUE(*answer);
        EXPECT_EQ((*answer)->line(), "ok \"done\"");
    }

    TEST_F(RegistryOnALoop, ADeferredAnswersOnceThroughItsReply)
    {
        auto answer = start("test_deferred", { { "n", 1 } });
        // The body has run inside invoke, before the loop turned; it is the answer that waits.
        EXPECT_EQ(m_body_calls, 1);
        m_loop.drain();
        EXPECT_FALSE(*answer); // nothing answered yet
        ASSERT_EQ(m_replies.size(), 1u);
        m_replies[0](7);
        EXPECT_TRUE(m_replies[0].answered());
        // The first reply wins: this second one is dropped without an error, and the answer below
        // is still 7.
        m_replies[0](fail("second"));
        EXPECT_FALSE(*answer); // given, but delivered only when the loop turns
        m_loop.drain();
        ASSERT_TRUE(*answer);
        EXPECT_EQ((*answer)->line(), "ok 7");
    }

    TEST_F(RegistryOnALoop, ADeferredReplyMayComeFromAnotherThread)
    {
        auto answer = start("test_deferred", { { "n", 1 } });
        // The Reply moves into the thread, and join makes sure it was used before the slot is
        // checked. at(0) throws should the body not have run, where [0] would be undefined.
        std::thread([reply = std::move(m_replies.at(0))]() mutable { reply(fail("from {}", "afar")); }).join();
        EXPECT_FALSE(*answer);
        m_loop.drain();
        ASSERT_TRUE(*answer);
        EXPECT_EQ((*answer)->line(), "error \"from afar\"");
    }

    TEST_F(RegistryOnALoop, ADeferredCommandsBadArgumentIsAnsweredBeforeItsBodyRuns)
    {
        auto answer = start("test_deferred", { { "n", "one" } });
        EXPECT_EQ(m_body_calls, 0);
        ASSERT_TRUE(*answer); // at once, like a synchronous command
        EXPECT_EQ((*answer)->line(),
            "error \"invalid args `n` for command `test_deferred`: invalid type: string \\\"one\\\", expected i32\"");
    }

    TEST_F(RegistryOnALoop, ABytesAnswerKeepsItsBytes)
    {
        auto answer = start("test_deferred_bytes", JsonValue::object());
        m_loop.drain();
        ASSERT_TRUE(*answer);
        EXPECT_EQ((*answer)->kind, Answer::Kind::Bytes);
        EXPECT_EQ((*answer)->body, std::string("a\0b", 3));
    }

    TEST(AppContextPoster, WithoutALoopRunsAtOnceAndOnceClosedDrops)
    {
        AppContext app(AppPaths {}, 1);
        int ran = 0;
        // No loop has been set yet, so the work runs inside post and the count is 1 on return.
        app.poster().post([&] { ++ran; });
        EXPECT_EQ(ran, 1);
        // Null closes the poster even though no loop was there before. From here on post and
        // post_after drop their work instead of going back to running it at once.
        app.set_poster(nullptr);
        app.poster().post([&] { ++ran; });
        app.poster().post_after(std::chrono::milliseconds(0), [&] { ++ran; });
        EXPECT_EQ(ran, 1);
    }

} // namespace
} // namespace zorva::core
