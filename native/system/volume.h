#pragma once

// The master volume and mute state of the default playback device (platform/volume_endpoint.h).
// Every command opens the device anew and releases it before answering.

#include <cstdint>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace zorva::system {

struct VolumeState {
    std::uint8_t percent = 0;
    bool muted = false;
    bool available = true;

    static constexpr std::string_view json_name = "VolumeState";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("percent", &VolumeState::percent),
            core::field("muted", &VolumeState::muted),
            core::field("available", &VolumeState::available),
        };
    }
};

// Clamped to 0..1, times 100 in single precision, halves rounded away from zero.
std::uint8_t percent_from_scalar(float scalar);
// min(percent, 100) / 100 in single precision.
float scalar_from_percent(std::uint8_t percent);

core::Result<VolumeState> volume_get_state();
core::Result<void> volume_set_percent(std::uint8_t percent);
core::Result<void> volume_set_mute(bool muted);
core::Result<bool> volume_toggle_mute();

} // namespace zorva::system
