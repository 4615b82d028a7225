#include "core/registry.h"

#include <algorithm>
#include <exception>
#include <future>
#include <memory>

#include "core/worker_pool.h"

namespace zorva::core {

std::string command_not_found_text(std::string_view command)
{
    return fmt::format("Command {} not found", command);
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

void CommandRegistry::insert(std::string name, Handler handler, std::vector<std::string> keys, Mode mode)
{
    // Arguments move out of the request as they are read, so a key is declared once.
    assert(std::all_of(keys.begin(), keys.end(),
        [&](const std::string& key) { return std::count(keys.begin(), keys.end(), key) == 1; }));
    auto [position, inserted]
        = m_entries.emplace(std::move(name), Entry { std::move(handler), std::move(keys), mode });
    // Two families claiming one name is a programming error, caught by the registry tests.
    assert(inserted);
    (void)position;
    (void)inserted;
}

bool CommandRegistry::is_async(std::string_view name) const
{
    auto found = m_entries.find(std::string(name));
    return found != m_entries.end() && found->second.mode == Mode::Async;
}

std::vector<std::string> CommandRegistry::names() const
{
    std::vector<std::string> names;
    names.reserve(m_entries.size());
    for (const auto& [name, entry] : m_entries)
        names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> CommandRegistry::argument_keys(std::string_view name) const
{
    auto found = m_entries.find(std::string(name));
    return found == m_entries.end() ? std::vector<std::string> {} : found->second.keys;
}

namespace {
    // Nothing that escapes a body may end the process: it becomes the error answer, unless a
    // deferred body has already taken the responder into its reply.
    void run_guarded(const std::function<void(CommandContext&, CommandRequest&, Responder&)>& handler,
        CommandContext& context, CommandRequest& request, Responder& responder)
    {
        try {
            handler(context, request, responder);
        } catch (const std::exception& exception) {
            if (responder)
                responder(Answer::failure(exception.what()));
        } catch (...) {
            if (responder)
                responder(Answer::failure("unknown error"));
        }
    }
}

bool CommandRegistry::invoke(AppContext& app, CommandRequest request, Responder responder) const
{
    auto found = m_entries.find(request.name);
    if (found == m_entries.end())
        return false;
    const Entry& entry = found->second;
    if (entry.mode != Mode::Async) {
        CommandContext context { app, request.window_label, request.webview_label, request.page_url };
        run_guarded(entry.handler, context, request, responder);
        return true;
    }
    // Run there, answer here: the body runs on the pool and its answer is posted to the main loop.
    app.pool().post([&app, handler = entry.handler, request = std::move(request),
                        responder = std::move(responder)]() mutable {
        CommandContext context { app, request.window_label, request.webview_label, request.page_url };
        std::optional<Answer> answer;
        Responder keep = [&answer](Answer given) { answer = std::move(given); };
        run_guarded(handler, context, request, keep);
        app.poster().post([responder = std::move(responder), answer = std::move(answer)]() mutable {
            if (answer)
                responder(std::move(*answer));
        });
    });
    return true;
}

std::optional<Answer> invoke_and_wait(const CommandRegistry& registry, AppContext& app, std::string_view name,
    JsonValue arguments)
{
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    CommandRequest request;
    request.name = std::string(name);
    request.arguments = std::move(arguments);
    bool handled
        = registry.invoke(app, std::move(request), [promise](Answer answer) { promise->set_value(answer); });
    if (!handled)
        return std::nullopt;
    return future.get();
}

} // namespace zorva::core
