#include "shell/plugins.h"

namespace zorva::shell {

namespace {
class EventPlugin final : public Plugin {
public:
    using Deliver = std::function<void(std::string, core::JsonValue, std::optional<std::string>)>;
    EventPlugin(EventHub& hub, Deliver deliver)
        : m_hub(hub)
        , m_deliver(std::move(deliver))
    {
    }
    std::string_view name() const override { return "event"; }

    bool handle(PluginCall call, AnswerCallback& answer) override
    {
        if (call.call == "listen")
            answer(listen(call));
        else if (call.call == "unlisten")
            answer(unlisten(call));
        else if (call.call == "emit" || call.call == "emit_to")
            answer(emit(call));
        else
            return false;
        return true;
    }

private:
    static core::Result<std::string> event_name(const PluginCall& call)
    {
        const auto& arguments = call.arguments;
        auto event = arguments.is_object() ? arguments.find("event") : arguments.end();
        if (!arguments.is_object() || event == arguments.end())
            return core::fail("invalid args `event` for command `{}`: command {} missing required key event",
                call.call, call.call);
        if (!event->is_string() || !is_valid_event_name(event->get_ref<const std::string&>()))
            return core::fail(
                "invalid args `event` for command `{}`: event names may hold only letters, digits, "
                "`-`, `/`, `:` and `_`",
                call.call);
        return event->get<std::string>();
    }

    core::Answer listen(const PluginCall& call)
    {
        auto event = event_name(call);
        if (!event.ok())
            return core::Answer::failure(event.error().text);
        auto handler = call.arguments.find("handler");
        if (handler == call.arguments.end() || !handler->is_number_unsigned())
            return core::Answer::failure("invalid args `handler` for command `listen`: expected a callback id");
        auto target = call.arguments.find("target");
        if (target != call.arguments.end()) {
            auto read = read_event_target(*target);
            if (!read.ok())
                return core::Answer::failure(
                    fmt::format("invalid args `target` for command `listen`: {}", read.error().text));
        }
        std::uint64_t id = m_hub.listen(event.take_value(), call.caller.webview_label,
            call.caller.window_label, handler->get<std::uint64_t>());
        return core::Answer::success(std::to_string(id));
    }

    core::Answer unlisten(const PluginCall& call)
    {
        auto event = event_name(call);
        if (!event.ok())
            return core::Answer::failure(event.error().text);
        auto id = call.arguments.find("eventId");
        if (id == call.arguments.end() || !id->is_number_unsigned())
            return core::Answer::failure("invalid args `eventId` for command `unlisten`: expected an event id");
        m_hub.unlisten(event.value(), id->get<std::uint64_t>());
        return core::Answer::success("null");
    }

    core::Answer emit(const PluginCall& call)
    {
        auto event = event_name(call);
        if (!event.ok())
            return core::Answer::failure(event.error().text);
        core::JsonValue payload;
        if (auto found = call.arguments.find("payload"); found != call.arguments.end())
            payload = *found;
        std::optional<std::string> label;
        if (call.call == "emit_to") {
            auto target = call.arguments.find("target");
            if (target == call.arguments.end())
                return core::Answer::failure(
                    "invalid args `target` for command `emit_to`: command emit_to missing "
                    "required key target");
            auto read = read_event_target(*target);
            if (!read.ok())
                return core::Answer::failure(
                    fmt::format("invalid args `target` for command `emit_to`: {}", read.error().text));
            if (read.value().kind != EventTarget::Kind::Any && read.value().kind != EventTarget::Kind::App)
                label = read.value().label;
        }
        m_deliver(event.take_value(), std::move(payload), std::move(label));
        return core::Answer::success("null");
    }

    EventHub& m_hub;
    Deliver m_deliver;
};
}

std::unique_ptr<Plugin> make_event_plugin(EventHub& hub,
    std::function<void(std::string event, core::JsonValue payload, std::optional<std::string> label)> deliver)
{
    return std::make_unique<EventPlugin>(hub, std::move(deliver));
}

} // namespace zorva::shell
