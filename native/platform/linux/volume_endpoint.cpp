/*
 * Reads and sets the volume and mute state of the sound server's default sink, or of a simulated
 * device in memory when no server can be reached. open_volume_endpoint connects, asks for the
 * default sink's name and moves both into a PulseEndpoint, which keeps the connection for its own
 * lifetime. PulseAudio requests are asynchronous: a call starts one with a callback that fills a
 * local struct, then PulseConnection::wait runs the main loop on the calling thread until the
 * callback sets `finished`. That loop has no lock, so a PulseEndpoint belongs to one thread at a
 * time.
 */
#include "platform/volume_endpoint.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>

#include <pulse/pulseaudio.h>

namespace zorva::platform {

// The code is padded to eight hex digits: "Timeout" with 8 gives "Timeout (0x00000008)", and an
// empty message gives "0x00000008".
std::string volume_error_text(std::string_view message, std::uint32_t code)
{
    if (message.empty())
        return fmt::format("0x{:08X}", code);
    return fmt::format("{} (0x{:08X})", message, code);
}

namespace {

    // --- the simulated endpoint -----------------------------------------------------------------

    struct SimulatedDevice {
        // Guards both fields below, since endpoints used on different threads share the one
        // device.
        std::mutex mutex;
        float scalar = 1.0F;
        bool muted = false;
    };

    SimulatedDevice& simulated_device()
    {
        // One device for the whole process, so a volume set through one simulated endpoint is seen
        // by the next, even after the first is destroyed.
        static SimulatedDevice device;
        return device;
    }

    class SimulatedEndpoint final : public VolumeEndpoint {
    public:
        core::Result<float> master_scalar() override
        {
            std::lock_guard lock(m_device.mutex);
            return m_device.scalar;
        }
        core::Result<void> set_master_scalar(float scalar) override
        {
            std::lock_guard lock(m_device.mutex);
            m_device.scalar = scalar;
            return core::success();
        }
        core::Result<bool> muted() override
        {
            std::lock_guard lock(m_device.mutex);
            return m_device.muted;
        }
        core::Result<void> set_muted(bool muted) override
        {
            std::lock_guard lock(m_device.mutex);
            m_device.muted = muted;
            return core::success();
        }

    private:
        SimulatedDevice& m_device = simulated_device();
    };

    // --- the sound server -----------------------------------------------------------------------

    // Long enough for a busy server, short enough that a hung one cannot hold the window for long.
    constexpr auto kServerTimeLimit = std::chrono::milliseconds(3000);

    core::Error pulse_error(int code)
    {
        // pa_strerror gives null for a code it does not know; the text is then the number alone.
        const char* message = pa_strerror(code);
        return core::fail_text(volume_error_text(message ? message : "", static_cast<std::uint32_t>(code)));
    }

    // A private main loop and context for one operation; the whole connection is dropped afterwards.
    class PulseConnection {
    public:
        PulseConnection()
            : m_loop(pa_mainloop_new())
        {
        }
        ~PulseConnection()
        {
            // The context uses the loop's API, so it has to be released before the loop. Either
            // pointer can be null when connecting failed early or was not tried.
            if (m_context) {
                pa_context_disconnect(m_context);
                pa_context_unref(m_context);
            }
            if (m_loop)
                pa_mainloop_free(m_loop);
        }
        // The raw pointers have a single owner; a copy would release them a second time.
        PulseConnection(const PulseConnection&) = delete;
        PulseConnection& operator=(const PulseConnection&) = delete;

        // False when no server answers (the caller then simulates the device).
        bool connect()
        {
            if (!m_loop)
                return false;
            // Call connect once per object: another call would overwrite m_context without
            // releasing the earlier one.
            m_context = pa_context_new(pa_mainloop_get_api(m_loop), "zorva");
            if (!m_context)
                return false;
            // NOAUTOSPAWN keeps the library from starting a server only because a volume was asked
            // for.
            if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
                return false;
            // pa_context_connect only begins the connection; its state advances while the loop
            // runs. Waiting also ends on a failed or terminated state, so a refusal does not use
            // up the time limit, and the state is then checked again for READY.
            bool settled = run_until([this] {
                auto state = pa_context_get_state(m_context);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            });
            return settled && pa_context_get_state(m_context) == PA_CONTEXT_READY;
        }

        // Runs the loop until `done` holds; false when the time limit passed or the loop failed.
        template<typename Done>
        bool run_until(Done done)
        {
            // The deadline is fixed once, so unrelated events that wake the loop do not extend the
            // wait.
            auto deadline = std::chrono::steady_clock::now() + kServerTimeLimit;
            while (!done()) {
                auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                    deadline - std::chrono::steady_clock::now());
                // A negative timeout would make the poll below block without limit, so the loop
                // has to stop before the remaining time reaches it as one.
                if (left.count() <= 0)
                    return false;
                // These are the three steps of one loop iteration and must run in this order.
                // Prepare takes the longest wait in microseconds, at most 3,000,000 here, which
                // fits an int.
                if (pa_mainloop_prepare(m_loop, static_cast<int>(left.count())) < 0
                    || pa_mainloop_poll(m_loop) < 0 || pa_mainloop_dispatch(m_loop) < 0)
                    return false;
            }
            return true;
        }

        // Waits for an operation; its callback sets `finished`.
        core::Result<void> wait(pa_operation* operation, const bool& finished)
        {
            // A null operation means that the request could not even be started; the context holds
            // the reason.
            if (!operation)
                return pulse_error(pa_context_errno(m_context));
            // `finished` is captured by reference because the callback changes it while the loop
            // runs. The callback is dispatched on this same thread, so a plain bool is enough.
            bool done = run_until([&] { return finished; });
            // Released before the result is looked at, so a timeout does not leak the reference.
            pa_operation_unref(operation);
            if (!done)
                return pulse_error(PA_ERR_TIMEOUT);
            return core::success();
        }

        pa_context* context() const { return m_context; }

    private:
        pa_mainloop* m_loop = nullptr;
        pa_context* m_context = nullptr;
    };

    struct SinkFacts {
        pa_cvolume volume {};
        bool muted = false;
    };

    class PulseEndpoint final : public VolumeEndpoint {
    public:
        explicit PulseEndpoint(std::unique_ptr<PulseConnection> connection, std::string sink)
            : m_connection(std::move(connection))
            , m_sink(std::move(sink))
        {
        }

        core::Result<float> master_scalar() override
        {
            // Asks the server on each call, so changes made by other programs show up. The loudest
            // channel stands for the sink: with PA_VOLUME_NORM at 65536, channels at 32768 and
            // 16384 give 0.5. An amplified sink can give more than 1.
            auto facts = TRY(sink_facts());
            return static_cast<float>(
                static_cast<double>(pa_cvolume_max(&facts.volume)) / static_cast<double>(PA_VOLUME_NORM));
        }
        core::Result<void> set_master_scalar(float scalar) override
        {
            // The present volume is fetched first only for its channel count, which the new one
            // has to match.
            auto facts = TRY(sink_facts());
            auto level = static_cast<pa_volume_t>(std::lround(static_cast<double>(scalar) * PA_VOLUME_NORM));
            pa_cvolume volume = facts.volume;
            // Puts all channels on the same level: 0.25 becomes 16384 on each. pa_cvolume_set
            // needs at least one channel, hence the fallback to 1.
            pa_cvolume_set(&volume, facts.volume.channels ? facts.volume.channels : 1, level);
            return set_and_wait([&](pa_context_success_cb_t callback, void* data) {
                return pa_context_set_sink_volume_by_name(m_connection->context(), m_sink.c_str(), &volume, callback, data);
            });
        }
        core::Result<bool> muted() override { return TRY(sink_facts()).muted; }
        core::Result<void> set_muted(bool muted) override
        {
            return set_and_wait([&](pa_context_success_cb_t callback, void* data) {
                return pa_context_set_sink_mute_by_name(m_connection->context(), m_sink.c_str(), muted ? 1 : 0, callback, data);
            });
        }

    private:
        struct Query {
            bool finished = false;
            std::optional<SinkFacts> facts;
        };
        struct Outcome {
            bool finished = false;
            bool success = false;
        };

        // Looks the sink up by name and returns a copy of its volume and mute state. `info` is
        // valid only during the callback, so the values are copied out there.
        core::Result<SinkFacts> sink_facts()
        {
            Query query;
            auto* operation = pa_context_get_sink_info_by_name(
                m_connection->context(), m_sink.c_str(),
                [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                    auto& query = *static_cast<Query*>(data);
                    // The callback runs once with the sink and once more with a nonzero `eol`,
                    // which is negative on failure. Only that last call ends the wait.
                    if (eol != 0) {
                        query.finished = true;
                        return;
                    }
                    if (info && !query.facts)
                        query.facts = SinkFacts { info->volume, info->mute != 0 };
                },
                &query);
            TRY(m_connection->wait(operation, query.finished));
            // The wait can succeed without a sink, for instance when it has been removed since the
            // endpoint was opened.
            if (!query.facts)
                return pulse_error(PA_ERR_NOENTITY);
            return *query.facts;
        }

        // `start` receives the callback and its data pointer and returns the operation it began,
        // so volume and mute share the waiting and error handling.
        template<typename Start>
        core::Result<void> set_and_wait(Start start)
        {
            Outcome outcome;
            // The lambda captures nothing, as a C function pointer requires; the outcome travels
            // through `data` instead.
            auto* operation = start(
                [](pa_context*, int success, void* data) {
                    auto& outcome = *static_cast<Outcome*>(data);
                    outcome.success = success != 0;
                    outcome.finished = true;
                },
                &outcome);
            TRY(m_connection->wait(operation, outcome.finished));
            // The request was answered but refused, which is a different case from the timeout
            // reported by wait.
            if (!outcome.success)
                return pulse_error(pa_context_errno(m_connection->context()));
            return core::success();
        }

        std::unique_ptr<PulseConnection> m_connection;
        // Fixed when the endpoint is opened. If the default sink changes later, this endpoint
        // stays with the old one until a new endpoint is opened.
        std::string m_sink;
    };

    struct ServerQuery {
        bool finished = false;
        std::optional<std::string> default_sink;
    };

} // namespace

std::unique_ptr<VolumeEndpoint> simulated_volume_endpoint() { return std::make_unique<SimulatedEndpoint>(); }

core::Result<std::unique_ptr<VolumeEndpoint>> open_volume_endpoint()
{
    auto connection = std::make_unique<PulseConnection>();
    // Only a failed connection leads to the simulated device. Once a server has answered, later
    // trouble is returned as an error, so a caller does not adjust a simulated volume while real
    // sound is playing.
    if (!connection->connect())
        return simulated_volume_endpoint();
    ServerQuery query;
    auto* operation = pa_context_get_server_info(
        connection->context(),
        [](pa_context*, const pa_server_info* info, void* data) {
            auto& query = *static_cast<ServerQuery*>(data);
            // A null or empty name leaves default_sink unset, which becomes an error below. The
            // name is copied because `info` does not outlive the callback.
            if (info && info->default_sink_name && *info->default_sink_name)
                query.default_sink = info->default_sink_name;
            // Set even when `info` is null, so that a failed query ends the wait at once instead
            // of running into the time limit.
            query.finished = true;
        },
        &query);
    TRY(connection->wait(operation, query.finished));
    if (!query.default_sink)
        return pulse_error(PA_ERR_NOENTITY);
    // The connection is moved only now, after its last use here; from then on the endpoint owns
    // it.
    std::unique_ptr<VolumeEndpoint> endpoint
        = std::make_unique<PulseEndpoint>(std::move(connection), std::move(*query.default_sink));
    return endpoint;
}

} // namespace zorva::platform
