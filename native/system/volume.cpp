/*
 * Converts between the device's 0..1 scalar and whole percents, and reads or changes volume and
 * mute through an endpoint that each step opens for itself. A failed open or device call goes
 * straight back to the caller through TRY.
 */
#include "system/volume.h"

#include <algorithm>
#include <cmath>

#include "core/json.h"
#include "platform/volume_endpoint.h"

namespace zorva::system {

std::uint8_t percent_from_scalar(float scalar)
{
    // std::clamp lets NaN through, and converting NaN to an integer is undefined, so it becomes 0
    // first.
    if (std::isnan(scalar))
        scalar = 0.0F;
    float clamped = std::clamp(scalar, 0.0F, 1.0F);
    // For example, 0.125 gives 12.5, which becomes 13.
    float percent = std::round(clamped * 100.0F);
    return static_cast<std::uint8_t>(std::clamp(percent, 0.0F, 255.0F));
}

float scalar_from_percent(std::uint8_t percent)
{
    float scalar = static_cast<float>(std::min<std::uint8_t>(percent, 100)) / 100.0F;
    return std::min(scalar, 1.0F);
}

namespace {

    core::Result<bool> read_muted()
    {
        auto endpoint = TRY(platform::open_volume_endpoint());
        return endpoint->muted();
    }

    core::Result<std::uint8_t> read_percent()
    {
        auto endpoint = TRY(platform::open_volume_endpoint());
        return percent_from_scalar(TRY(endpoint->master_scalar()));
    }

} // namespace

core::Result<VolumeState> volume_get_state()
{
    bool muted = TRY(read_muted());
    std::uint8_t percent = TRY(read_percent());
    return VolumeState { percent, muted, true };
}

core::Result<void> volume_set_percent(std::uint8_t percent)
{
    auto endpoint = TRY(platform::open_volume_endpoint());
    return endpoint->set_master_scalar(scalar_from_percent(percent));
}

core::Result<void> volume_set_mute(bool muted)
{
    auto endpoint = TRY(platform::open_volume_endpoint());
    return endpoint->set_muted(muted);
}

core::Result<bool> volume_toggle_mute()
{
    bool next = !TRY(read_muted());
    // A failed change returns here, so the new state is answered only once the device has accepted
    // it.
    TRY(volume_set_mute(next));
    return next;
}

} // namespace zorva::system
