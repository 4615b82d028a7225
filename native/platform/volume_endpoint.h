#pragma once

// The master volume and mute state of the default playback device.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zorva::platform {

// One open device. Errors read "<message> (0xXXXXXXXX)", the code being the sound server's error
// number written with eight upper-case hexadecimal digits.
class VolumeEndpoint {
public:
    virtual ~VolumeEndpoint() = default;
    // The master volume as a scalar, 1.0 being the device's nominal full volume (a server may
    // report more than that).
    virtual core::Result<float> master_scalar() = 0;
    virtual core::Result<void> set_master_scalar(float scalar) = 0;
    virtual core::Result<bool> muted() = 0;
    virtual core::Result<void> set_muted(bool muted) = 0;
};

// Opens the default sink of the PulseAudio (or PipeWire) server when one answers at the address
// libpulse finds (PULSE_SERVER, the user's runtime socket); a server is never started for us. When
// none answers, the endpoint simulated by this process, so that machines without sound behave alike.
// A server that answers but has no default sink is an error. Any thread.
core::Result<std::unique_ptr<VolumeEndpoint>> open_volume_endpoint();

// The simulated endpoint: one per process, starting at full volume and not muted. Any thread.
std::unique_ptr<VolumeEndpoint> simulated_volume_endpoint();

// "<message> (0x0000000C)".
std::string volume_error_text(std::string_view message, std::uint32_t code);

} // namespace zorva::platform
