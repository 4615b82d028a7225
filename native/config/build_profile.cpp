/*
 * Copies the build's profile constants into one BuildProfile shared by all callers.
 */
#include "config/build_profile.h"

#include "config/build_profile_values.h"

namespace zorva::config {

const BuildProfile& compiled_profile()
{
    // Built on the first call, while concurrent callers wait; later calls return the same object.
    static const BuildProfile profile {
        .name = std::string(profile_values::name),
        .supabase_url = std::string(profile_values::supabase_url),
        .supabase_domain = std::string(profile_values::supabase_domain),
        .polymarket_gamma_origin = std::string(profile_values::polymarket_gamma_origin),
        .polymarket_data_origin = std::string(profile_values::polymarket_data_origin),
        .youtube_origin = std::string(profile_values::youtube_origin),
    };
    return profile;
}

} // namespace zorva::config
