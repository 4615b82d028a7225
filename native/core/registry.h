#pragma once

// The command registry and dispatcher: the names the page may call, each bound to a body of typed
// arguments. It knows nothing of GTK or IPC; the shell hands it requests and a responder.

#include <array>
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
    std::string page_url {};   // that web view's own current address ("" without a shell)
};

struct CommandRequest {
    std::string name;
    JsonValue arguments = JsonValue::object();
    bool bytes_payload = false; // the page sent a raw byte body instead of a JSON object
    std::string window_label;
    std::string webview_label;
    std::string page_url {}; // may be left out where a request is made by hand (tests, tools)
};

// A body's answer that goes to the page as raw bytes rather than as JSON.
struct Bytes {
    std::string data;
};

// Takes exactly one answer, always on the thread that called invoke (the shell's main loop):
// synchronous commands answer before invoke returns; asynchronous and deferred ones answer later,
// through the application's poster.
using Responder = UniqueFunction<void(Answer)>;

namespace detail {
    template<typename R>
    Answer answer_of(R result)
    {
        static_assert(IsResult<R>::value, "a command body returns a Result");
        if (!result.ok())
            return Answer::failure(result.error().text);
        if constexpr (std::is_void_v<typename R::ValueType>)
            return Answer::success("null");
        else if constexpr (std::is_same_v<typename R::ValueType, Bytes>)
            return Answer::bytes(std::move(result.value().data));
        else
            return Answer::success(write_json_text(result.value(), JsonStyle::Compact));
    }
}

// The one answer of a deferred command. Any thread may give it; it reaches the responder on the
// main loop. Only the first answer counts. Move-only: one owner answers.
template<typename T>
class Reply {
public:
    Reply(Poster& poster, Responder responder)
        : m_poster(&poster)
        , m_responder(std::move(responder))
    {
    }
    Reply(Reply&&) noexcept = default;
    Reply& operator=(Reply&&) noexcept = default;

    void operator()(Result<T> result)
    {
        if (!m_responder)
            return;
        m_poster->post([responder = std::move(m_responder), answer = detail::answer_of(std::move(result))]() mutable {
            responder(std::move(answer));
        });
        m_responder = Responder {};
    }
    bool answered() const { return !m_responder; }

private:
    Poster* m_poster;
    Responder m_responder;
};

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

namespace detail {
    template<typename T>
    struct IsVector : std::false_type { };
    template<typename T>
    struct IsVector<std::vector<T>> : std::true_type { };

    // What a parsed document holds whole and can give up without a conversion.
    template<typename T>
    constexpr bool kMovesOut = std::is_same_v<T, std::string> || std::is_same_v<T, JsonValue>;

    // Reads a T out of a parsed argument that nothing reads again: texts and generic values move
    // out of the document instead of being copied (a large text argument is otherwise copied once
    // more on its way to the body). Anything else, and every refusal, goes through the reader, so
    // that the texts stay the reader's.
    template<typename T>
    Result<T> take_json_value(JsonValue& value)
    {
        if constexpr (std::is_same_v<T, std::string>) {
            if (value.is_string())
                return std::move(value.get_ref<std::string&>());
        } else if constexpr (std::is_same_v<T, JsonValue>) {
            return std::move(value);
        } else if constexpr (json::IsOptional<T>::value) {
            if constexpr (kMovesOut<typename T::value_type>) {
                if (!value.is_null())
                    return T(TRY(take_json_value<typename T::value_type>(value)));
            }
        } else if constexpr (IsVector<T>::value) {
            if constexpr (kMovesOut<typename T::value_type>) {
                if (value.is_array()) {
                    T items;
                    items.reserve(value.size());
                    for (auto& element : value)
                        items.push_back(TRY(take_json_value<typename T::value_type>(element)));
                    return items;
                }
            }
        }
        return read_json_value<T>(value);
    }
}

// Reads the argument under `key`, moving it out of the request's arguments: each key is read once,
// and the arguments are not looked at after the read.
template<typename T>
Result<T> read_argument(CommandRequest& request, std::string_view key)
{
    if (request.bytes_payload)
        return Error { invalid_args_text(request.name, key,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", request.name,
                key)) };
    JsonValue* found = nullptr;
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
    auto value = detail::take_json_value<T>(*found);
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
        insert(std::move(name), make_handler(std::move(body), args...), { std::string(args.key)... }, Mode::Sync);
    }

    // An asynchronous command: its arguments are read and its body runs on the worker pool; the
    // answer is posted back to the main loop.
    template<typename Body, typename... A>
    void add_async(std::string name, Body body, Arg<A>... args)
    {
        insert(std::move(name), make_handler(std::move(body), args...), { std::string(args.key)... }, Mode::Async);
    }

    // A deferred command: the body runs on the main loop like a synchronous one but answers later,
    // through the Reply<T> it takes after its context: (CommandContext&, Reply<T>, args...),
    // (AppContext&, Reply<T>, args...) or (Reply<T>, args...). For a body that waits for someone
    // else (the web engine, a transfer) without holding a thread. A bad argument is answered
    // before the body runs.
    template<typename T, typename Body, typename... A>
    void add_deferred(std::string name, Body body, Arg<A>... args)
    {
        insert(std::move(name), make_deferred_handler<T>(std::move(body), args...), { std::string(args.key)... },
            Mode::Deferred);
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
    enum class Mode { Sync, Async, Deferred };
    // Answers through the responder exactly once (a deferred body through its Reply).
    using Handler = std::function<void(CommandContext&, CommandRequest&, Responder&)>;
    struct Entry {
        Handler handler;
        std::vector<std::string> keys;
        Mode mode;
    };
    void insert(std::string name, Handler handler, std::vector<std::string> keys, Mode mode);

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

    template<typename Body, typename Leading, typename... Values>
    static auto call_deferred_body(Body& body, CommandContext& context, Leading&& reply, Values&&... values)
    {
        if constexpr (std::is_invocable_v<Body&, CommandContext&, Leading, Values...>)
            return body(context, std::forward<Leading>(reply), std::forward<Values>(values)...);
        else if constexpr (std::is_invocable_v<Body&, AppContext&, Leading, Values...>)
            return body(context.app, std::forward<Leading>(reply), std::forward<Values>(values)...);
        else
            return body(std::forward<Leading>(reply), std::forward<Values>(values)...);
    }

    // The arguments in declaration order, or the first one's error.
    template<typename... A>
    static std::optional<Error> read_all(CommandRequest& request,
        const std::array<std::string_view, sizeof...(A)>& keys, std::tuple<std::optional<A>...>& values)
    {
        std::optional<Error> failure;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((failure ? void() : read_one<A>(request, keys[I], std::get<I>(values), failure)), ...);
        }(std::index_sequence_for<A...> {});
        return failure;
    }

    template<typename Body, typename... A>
    static Handler make_handler(Body body, Arg<A>... args)
    {
        return [body = std::move(body), keys = std::array<std::string_view, sizeof...(A)> { args.key... }](
                   CommandContext& context, CommandRequest& request, Responder& responder) mutable {
            std::tuple<std::optional<A>...> values;
            if (auto failure = read_all<A...>(request, keys, values)) {
                responder(Answer::failure(failure->text));
                return;
            }
            responder(std::apply(
                [&](auto&... value) { return detail::answer_of(call_body(body, context, std::move(*value)...)); },
                values));
        };
    }

    template<typename T, typename Body, typename... A>
    static Handler make_deferred_handler(Body body, Arg<A>... args)
    {
        return [body = std::move(body), keys = std::array<std::string_view, sizeof...(A)> { args.key... }](
                   CommandContext& context, CommandRequest& request, Responder& responder) mutable {
            std::tuple<std::optional<A>...> values;
            if (auto failure = read_all<A...>(request, keys, values)) {
                responder(Answer::failure(failure->text));
                return;
            }
            std::apply(
                [&](auto&... value) {
                    call_deferred_body(body, context, Reply<T>(context.app.poster(), std::move(responder)),
                        std::move(*value)...);
                },
                values);
        };
    }

    template<typename T>
    static void read_one(CommandRequest& request, std::string_view key, std::optional<T>& slot,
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

// Runs one command and waits for its answer, also for an asynchronous or deferred one. For tools
// and tests without a main loop (the application's poster runs posted answers at once): with the
// shell's loop the answer would wait for the loop this call blocks. nullopt when the name is not
// registered.
std::optional<Answer> invoke_and_wait(const CommandRegistry& registry, AppContext& app, std::string_view name,
    JsonValue arguments);

} // namespace zorva::core
