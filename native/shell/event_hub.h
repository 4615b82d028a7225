#pragma once

// The page's event listeners and the delivery of events to them. Main loop only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.h"
#include "core/json_value.h"
#include "core/result.h"
#include "shell/main_loop.h"

namespace zorva::shell {

// Whom an event is for. `Any` reaches every listener; the labelled kinds name a web view or window.
struct EventTarget {
    enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
    Kind kind = Kind::Any;
    std::string label;
};

// Reads {kind, label?} as the page sends it.
core::Result<EventTarget> read_event_target(const core::JsonValue& value);

// Event names are made of letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

// The payload a listener's callback receives.
core::JsonValue event_envelope(std::string_view event, std::uint64_t id, core::JsonValue payload);

struct EventDelivery {
    std::string webview_label;
    std::uint64_t handler; // the page's callback id
    core::JsonValue envelope;
};

class EventHub {
public:
    // Answers the listener's event id, unique for the run.
    std::uint64_t listen(
        std::string event, std::string webview_label, std::string window_label, std::uint64_t handler);
    void unlisten(std::string_view event, std::uint64_t event_id);
    // The page of that web view went away or reloaded: its callbacks no longer exist.
    void forget_webview(std::string_view webview_label);

    // Every listener of the event (emit), or those whose web view or window carries the label (emit_to).
    std::vector<EventDelivery> deliveries(std::string_view event, const core::JsonValue& payload,
        const std::optional<std::string>& target_label = std::nullopt) const;

    std::size_t listener_count() const { return m_listeners.size(); }

private:
    struct Listener {
        std::string event;
        std::string webview_label;
        std::string window_label;
        std::uint64_t handler;
    };
    std::map<std::uint64_t, Listener> m_listeners; // by event id: delivery in the order of listening
    std::uint64_t m_next_id = 1;
};

// The application's event sink: callable from any thread (the terminal's reader thread), it hands
// each event to the main loop, where `deliver` sends it to every page; `taken` (empty for emit) is
// for deliver to run once the pages have run their listeners.
class EventEmitter final : public core::EventSink {
public:
    using Deliver = std::function<void(std::string event, core::JsonValue payload, std::function<void()> taken)>;
    EventEmitter(MainLoop& loop, Deliver deliver);
    void emit(std::string_view event, core::JsonValue payload) override;
    void emit_then(std::string_view event, core::JsonValue payload, std::function<void()> taken) override;

private:
    MainLoop& m_loop;
    std::shared_ptr<Deliver> m_deliver;
};

} // namespace zorva::shell
