/*
 * Validates event names and targets, keeps the listeners and turns one event into a delivery per
 * matching listener. listen hands out an id that keys the listener, goes into its envelopes and is
 * needed again for unlisten. EventHub touches its map without a lock, so it belongs to one thread;
 * EventEmitter is the way in from others, as it only posts a closure to the main loop.
 */
#include "shell/event_hub.h"

#include <memory>

namespace zorva::shell {

core::Result<EventTarget> read_event_target(const core::JsonValue& value)
{
    if (!value.is_object())
        return core::fail("invalid type: expected an event target object");
    auto kind = value.find("kind");
    if (kind == value.end() || !kind->is_string())
        return core::fail("missing field `kind`");
    const std::string& name = kind->get_ref<const std::string&>();
    EventTarget target;
    if (name == "Any")
        target.kind = EventTarget::Kind::Any;
    else if (name == "AnyLabel")
        target.kind = EventTarget::Kind::AnyLabel;
    else if (name == "App")
        target.kind = EventTarget::Kind::App;
    else if (name == "Window")
        target.kind = EventTarget::Kind::Window;
    else if (name == "Webview")
        target.kind = EventTarget::Kind::Webview;
    else if (name == "WebviewWindow")
        target.kind = EventTarget::Kind::WebviewWindow;
    else
        return core::fail(
            "unknown variant `{}`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
            "`WebviewWindow`",
            name);
    // Any and App need no label, and one given with them is ignored; the other four kinds fail
    // without a string label.
    if (target.kind != EventTarget::Kind::Any && target.kind != EventTarget::Kind::App) {
        auto label = value.find("label");
        if (label == value.end() || !label->is_string())
            return core::fail("missing field `label`");
        target.label = label->get<std::string>();
    }
    return target;
}

bool is_valid_event_name(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '/' || c == ':' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

core::JsonValue event_envelope(std::string_view event, std::uint64_t id, core::JsonValue payload)
{
    core::JsonValue envelope = core::JsonValue::object();
    envelope["event"] = std::string(event);
    envelope["id"] = id;
    envelope["payload"] = std::move(payload);
    return envelope;
}

std::uint64_t EventHub::listen(
    std::string event, std::string webview_label, std::string window_label, std::uint64_t handler)
{
    std::uint64_t id = m_next_id++;
    m_listeners.emplace(
        id, Listener { std::move(event), std::move(webview_label), std::move(window_label), handler });
    return id;
}

// Both the id and the name must match; an unknown id, or the id of a listener for another event,
// is ignored without an error.
void EventHub::unlisten(std::string_view event, std::uint64_t event_id)
{
    auto found = m_listeners.find(event_id);
    if (found != m_listeners.end() && found->second.event == event)
        m_listeners.erase(found);
}

void EventHub::forget_webview(std::string_view webview_label)
{
    std::erase_if(
        m_listeners, [&](const auto& entry) { return entry.second.webview_label == webview_label; });
}

// The result holds copies, so listeners may come and go while it is worked through. Each delivery
// gets its own envelope: with ids 1 and 4 listening, the payload goes out first with id 1, then
// with id 4.
std::vector<EventDelivery> EventHub::deliveries(std::string_view event, const core::JsonValue& payload,
    const std::optional<std::string>& target_label) const
{
    std::vector<EventDelivery> out;
    for (const auto& [id, listener] : m_listeners) {
        if (listener.event != event)
            continue;
        // One label is tried against both names, so "main" reaches a listener in the window "main"
        // whatever its web view is called.
        if (target_label && listener.webview_label != *target_label && listener.window_label != *target_label)
            continue;
        out.push_back({ listener.webview_label, listener.handler, event_envelope(event, id, payload) });
    }
    return out;
}

// The callback is shared with each posted closure, so it stays alive for those still waiting when
// the emitter is gone.
EventEmitter::EventEmitter(MainLoop& loop, Deliver deliver)
    : m_loop(loop)
    , m_deliver(std::make_shared<Deliver>(std::move(deliver)))
{
}

void EventEmitter::emit(std::string_view event, core::JsonValue payload)
{
    emit_then(event, std::move(payload), {});
}

void EventEmitter::emit_then(std::string_view event, core::JsonValue payload, std::function<void()> taken)
{
    // The event name is copied because the view may not outlive the call. The closure is mutable
    // so that its captures can be moved out when it runs.
    m_loop.post([deliver = m_deliver, event = std::string(event), payload = std::move(payload),
                    taken = std::move(taken)]() mutable { (*deliver)(std::move(event), std::move(payload), std::move(taken)); });
}

} // namespace zorva::shell
