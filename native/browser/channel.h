#pragma once

// A one-answer channel between an engine callback and the command that waits for it, and the
// wait that keeps the main loop running meanwhile.

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

#include "platform/embedded_views.h"

namespace zorva::browser {

// The clock of the pumping waits; tests inject one that moves only when asked.
class WaitClock {
public:
    virtual ~WaitClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

template <typename T> class Channel {
    struct State {
        std::optional<T> value;
        bool closed = false;
    };
    // The sending side; when its last copy goes without having sent, the channel is closed.
    struct SenderHold {
        std::shared_ptr<State> state;
        SenderHold() = default;
        SenderHold(const SenderHold&) = delete;
        SenderHold& operator=(const SenderHold&) = delete;
        ~SenderHold()
        {
            if (state && !state->value)
                state->closed = true;
        }
    };

public:
    Channel()
        : m_state(std::make_shared<State>())
    {
    }

    // A copyable sender for one callback: sending twice keeps the first value.
    class Sender {
    public:
        void send(T value) const
        {
            if (m_hold && !m_hold->state->value && !m_hold->state->closed)
                m_hold->state->value = std::move(value);
        }

    private:
        friend class Channel;
        explicit Sender(std::shared_ptr<SenderHold> hold)
            : m_hold(std::move(hold))
        {
        }
        std::shared_ptr<SenderHold> m_hold;
    };
    Sender sender()
    {
        auto hold = std::make_shared<SenderHold>();
        hold->state = m_state;
        return Sender(std::move(hold));
    }

    std::optional<T> try_receive()
    {
        if (!m_state->value)
            return std::nullopt;
        std::optional<T> value = std::move(m_state->value);
        m_state->value.reset();
        m_state->closed = true;
        return value;
    }
    bool is_closed() const { return m_state->closed && !m_state->value; }
    // Nothing sent later reaches anyone.
    void drop() { m_state->closed = true; }

private:
    std::shared_ptr<State> m_state;
};

enum class WaitEnd { Received, Closed, TimedOut };

// The real clock.
WaitClock& system_wait_clock();

// Waits for the channel's answer until `limit` has passed, dispatching up to 128 pending events of
// the main loop and then sleeping a millisecond between looks. An answer that is there at the
// deadline still wins. Main loop only.
template <typename T>
WaitEnd wait_pumping(Channel<T>& channel, std::optional<T>& answer, std::chrono::milliseconds limit,
    platform::EmbeddedViews& views, WaitClock& clock)
{
    auto deadline = clock.now() + limit;
    for (;;) {
        if ((answer = channel.try_receive()))
            return WaitEnd::Received;
        if (channel.is_closed())
            return WaitEnd::Closed;
        if (clock.now() > deadline) {
            channel.drop();
            return WaitEnd::TimedOut;
        }
        views.pump(128);
        clock.sleep(std::chrono::milliseconds(1));
    }
}

} // namespace zorva::browser
