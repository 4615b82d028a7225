/*
 * Offers the page the calls listen, unlisten, emit and emit_to as a plug-in named "event".
 * Arguments arrive as raw JSON and are checked here, so that a bad one is answered with a text
 * naming the call and the argument. Registrations go to the EventHub; emitted events go to the
 * deliver callback, with a label when the target narrows them and without one otherwise.
 */
#include "shell/plugins.h"

namespace zorva::shell {

namespace {
using core::arg;
using core::CommandContext;
using core::JsonValue;
using core::Result;

using Deliver = std::function<void(std::string, JsonValue, std::optional<std::string>)>;

// The event name is taken as any value so that a wrong type gets the same text as a bad name.
Result<std::string> event_name(std::string_view call, const JsonValue& event)
{
    // is_string is tested first, as get_ref may ask for a string only where one is held.
    if (!event.is_string() || !is_valid_event_name(event.get_ref<const std::string&>()))
        return core::Error { core::invalid_args_text(
            call, "event", "event names may hold only letters, digits, `-`, `/`, `:` and `_`") };
    return event.get<std::string>();
}

Result<EventTarget> event_target(std::string_view call, const JsonValue& target)
{
    auto read = read_event_target(target);
    // The reader's error is wrapped so that it also names the call and the argument.
    if (!read.ok())
        return core::Error { core::invalid_args_text(call, "target", read.error().text) };
    return read;
}

// The hub is held by reference and must outlive the plug-in. The lambdas capture this, so the
// object must stay at its address while its calls can be reached.
class EventPlugin final : public Plugin {
public:
    EventPlugin(core::AppContext& app, EventHub& hub, Deliver deliver)
        : Plugin(app)
        , m_hub(hub)
        , m_deliver(std::move(deliver))
    {
        m_calls.add("listen",
            [this](CommandContext& context, JsonValue event, std::optional<JsonValue> handler,
                std::optional<JsonValue> target) { return listen(context, event, handler, target); },
            arg<JsonValue>("event"), arg<std::optional<JsonValue>>("handler"),
            arg<std::optional<JsonValue>>("target"));
        m_calls.add("unlisten",
            [this](JsonValue event, std::optional<JsonValue> id) -> Result<void> {
                auto name = TRY(event_name("unlisten", event));
                // The id is taken as optional so that a missing one and one of the wrong type get
                // the same text. Negative and fractional numbers are refused too.
                if (!id || !id->is_number_unsigned())
                    return core::Error { core::invalid_args_text("unlisten", "eventId", "expected an event id") };
                m_hub.unlisten(name, id->get<std::uint64_t>());
                return core::success();
            },
            arg<JsonValue>("event"), arg<std::optional<JsonValue>>("eventId"));
        m_calls.add("emit",
            [this](JsonValue event, std::optional<JsonValue> payload) -> Result<void> {
                auto name = TRY(event_name("emit", event));
                // A missing payload is sent as JSON null.
                m_deliver(std::move(name), payload ? std::move(*payload) : JsonValue(), std::nullopt);
                return core::success();
            },
            arg<JsonValue>("event"), arg<std::optional<JsonValue>>("payload"));
        m_calls.add("emit_to",
            [this](JsonValue event, std::optional<JsonValue> payload, JsonValue target) -> Result<void> {
                auto name = TRY(event_name("emit_to", event));
                auto read = TRY(event_target("emit_to", target));
                std::optional<std::string> label;
                // Only the label is passed on, not the kind: a Window target labelled "main" gives
                // "main", while Any and App leave the label absent, the same as emit.
                if (read.kind != EventTarget::Kind::Any && read.kind != EventTarget::Kind::App)
                    label = read.label;
                m_deliver(std::move(name), payload ? std::move(*payload) : JsonValue(), std::move(label));
                return core::success();
            },
            arg<JsonValue>("event"), arg<std::optional<JsonValue>>("payload"), arg<JsonValue>("target"));
    }
    std::string_view name() const override { return "event"; }

private:
    Result<std::uint64_t> listen(CommandContext& context, const JsonValue& event,
        const std::optional<JsonValue>& handler, const std::optional<JsonValue>& target)
    {
        auto name = TRY(event_name("listen", event));
        if (!handler || !handler->is_number_unsigned())
            return core::Error { core::invalid_args_text("listen", "handler", "expected a callback id") };
        // The target is checked for its form only; the labels registered are those of the calling
        // context.
        if (target)
            if (auto read = event_target("listen", *target); !read.ok())
                return read.take_error();
        return m_hub.listen(
            std::move(name), context.webview_label, context.window_label, handler->get<std::uint64_t>());
    }

    EventHub& m_hub;
    Deliver m_deliver;
};
}

std::unique_ptr<Plugin> make_event_plugin(core::AppContext& app, EventHub& hub,
    std::function<void(std::string event, core::JsonValue payload, std::optional<std::string> label)> deliver)
{
    return std::make_unique<EventPlugin>(app, hub, std::move(deliver));
}

} // namespace zorva::shell
