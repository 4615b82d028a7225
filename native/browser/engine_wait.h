#pragma once

// Waiting for one answer of the web engine without holding the main loop: the wait ends at the
// first of the answer, the engine letting go of its callback unanswered, or a time limit (a
// main-loop timer). Main loop only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/app_context.h"
#include "core/task.h"

namespace zorva::browser {

enum class WaitEnd { Received, Closed, TimedOut };

template<typename T>
struct WaitOutcome {
    WaitEnd end = WaitEnd::Closed;
    std::optional<T> value; // with Received
};

// Hands `start` the engine's callback and calls `then` once, later, on the main loop.
template<typename T>
void await_engine(core::Poster& poster, std::chrono::milliseconds limit,
    const std::function<void(std::function<void(T)>)>& start, core::UniqueFunction<void(WaitOutcome<T>)> then)
{
    struct State {
        core::Poster& poster;
        core::UniqueFunction<void(WaitOutcome<T>)> then;
        void finish(WaitOutcome<T> outcome)
        {
            if (!then)
                return;
            // Posted, so that `then` never runs inside the engine's call or inside `start`.
            poster.post([then = std::move(then), outcome = std::move(outcome)]() mutable {
                then(std::move(outcome));
            });
            then = {};
        }
    };
    // When the engine lets go of the last copy of its callback unanswered, the wait is closed.
    struct Hold {
        std::shared_ptr<State> state;
        ~Hold()
        {
            if (state)
                state->finish({ WaitEnd::Closed, std::nullopt });
        }
    };
    auto state = std::make_shared<State>(State { poster, std::move(then) });
    poster.post_after(limit, [state] { state->finish({ WaitEnd::TimedOut, std::nullopt }); });
    auto hold = std::make_shared<Hold>();
    hold->state = state;
    start([hold](T value) { hold->state->finish({ WaitEnd::Received, std::move(value) }); });
}

} // namespace zorva::browser
