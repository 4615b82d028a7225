#pragma once

// The command registry and dispatcher: the names the page may call, each bound to a body of typed
// arguments. It knows nothing of GTK or IPC; the shell hands it requests and a responder.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/answer.h"
#include "core/app_context.h"
#include "core/json.h"
#include "core/result.h"
#include "core/task.h"

namespace zorva::core {

// What the shell supplies besides the page's arguments.
struct CommandContext {
    AppContext& app;
    std::string window_label;  // the window that sent the request ("" without a shell)
    std::string webview_label; // the web view that sent it
};

struct CommandRequest {
    std::string name;
    JsonValue arguments = JsonValue::object();
    bool bytes_payload = false; // the page sent a raw byte body instead of a JSON object
    std::string window_label;
    std::string webview_label;
};

// Takes exactly one answer. Synchronous commands answer on the calling thread; asynchronous ones
// answer on a worker thread, so the shell's responder posts the answer to its main loop.
using Responder = UniqueFunction<void(Answer)>;

template<typename T>
struct Arg {
    std::string_view key;
};

// A named argument of a command, read from the request's object under `key` (camelCase).
// std::optional<T> arguments may be absent or null.
template<typename T>
constexpr Arg<T> arg(std::string_view key)
{
    return { key };
}

// "Command {cmd} not found": the answer to a name that nothing is registered under.
std::string command_not_found_text(std::string_view command);

// The "invalid args" text of the shell for a key of a command.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail);

template<typename T>
Result<T> read_argument(const CommandRequest& request, std::string_view key)
{
    if (request.bytes_payload)
        return Error { invalid_args_text(request.name, key,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", request.name,
                key)) };
    const JsonValue* found = nullptr;
    if (request.arguments.is_object()) {
        auto position = request.arguments.find(key);
        if (position != request.arguments.end())
            found = &*position;
    }
    if (!found) {
        if constexpr (json::IsOptional<T>::value)
            return T {};
        else
            return Error { invalid_args_text(request.name, key,
                fmt::format("command {} missing required key {}", request.name, key)) };
    }
    auto value = read_json_value<T>(*found);
    if (!value.ok())
        return Error { invalid_args_text(request.name, key, value.error().text) };
    return value;
}

class CommandRegistry {
public:
    // A synchronous command: runs on the thread that calls invoke (the shell's main loop).
    // The body takes (CommandContext&, args...), (AppContext&, args...) or (args...) and returns a
    // Result of a value the JSON layer can write, or Result<void> (answered as null).
    template<typename Body, typename... A>
    void add(std::string name, Body body, Arg<A>... args)
    {
        insert(std::move(name), make_handler(std::move(body), args...), { std::string(args.key)... }, false);
    }

    // An asynchronous command: its arguments are read and its body runs on the worker pool.
    template<typename Body, typename... A>
    void add_async(std::string name, Body body, Arg<A>... args)
    {
        insert(std::move(name), make_handler(std::move(body), args...), { std::string(args.key)... }, true);
    }

    // False when the name is not registered (the responder is dropped unused); the shell then
    // answers command_not_found_text. Names are matched exactly.
    bool invoke(AppContext& app, CommandRequest request, Responder responder) const;

    bool has(std::string_view name) const { return m_entries.find(std::string(name)) != m_entries.end(); }
    bool is_async(std::string_view name) const;
    // Every registered name, in byte order.
    std::vector<std::string> names() const;
    // The command's argument keys in the order they are read; empty for an unknown name.
    std::vector<std::string> argument_keys(std::string_view name) const;

private:
    using Handler = std::function<Answer(CommandContext&, const CommandRequest&)>;
    struct Entry {
        Handler handler;
        std::vector<std::string> keys;
        bool async;
    };
    void insert(std::string name, Handler handler, std::vector<std::string> keys, bool async);

    template<typename Body, typename... Values>
    static auto call_body(Body& body, CommandContext& context, Values&&... values)
    {
        if constexpr (std::is_invocable_v<Body&, CommandContext&, Values...>)
            return body(context, std::forward<Values>(values)...);
        else if constexpr (std::is_invocable_v<Body&, AppContext&, Values...>)
            return body(context.app, std::forward<Values>(values)...);
        else
            return body(std::forward<Values>(values)...);
    }

    template<typename R>
    static Answer answer_of(R result)
    {
        static_assert(detail::IsResult<R>::value, "a command body returns a Result");
        if (!result.ok())
            return Answer::failure(result.error().text);
        if constexpr (std::is_void_v<typename R::ValueType>)
            return Answer::success("null");
        else
            return Answer::success(write_json_text(result.value(), JsonStyle::Compact));
    }

    template<typename Body, typename... A>
    static Handler make_handler(Body body, Arg<A>... args)
    {
        return [body = std::move(body), keys = std::array<std::string_view, sizeof...(A)> { args.key... }](
                   CommandContext& context, const CommandRequest& request) mutable -> Answer {
            std::optional<Error> failure;
            std::tuple<std::optional<A>...> values;
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                ((failure ? void() : read_one<A>(request, keys[I], std::get<I>(values), failure)), ...);
            }(std::index_sequence_for<A...> {});
            if (failure)
                return Answer::failure(failure->text);
            return std::apply(
                [&](auto&... value) { return answer_of(call_body(body, context, std::move(*value)...)); }, values);
        };
    }

    template<typename T>
    static void read_one(const CommandRequest& request, std::string_view key, std::optional<T>& slot,
        std::optional<Error>& failure)
    {
        auto value = read_argument<T>(request, key);
        if (value.ok())
            slot.emplace(value.take_value());
        else
            failure = value.take_error();
    }

    std::unordered_map<std::string, Entry> m_entries;
};

// Runs one command and waits for its answer, also for an asynchronous one. For tools and tests.
// nullopt when the name is not registered.
std::optional<Answer> invoke_and_wait(const CommandRegistry& registry, AppContext& app, std::string_view name,
    JsonValue arguments);

} // namespace zorva::core
