#pragma once

#include <string>

namespace zorva::config {

// The outside origins that the page may reach, taken from the build profile
// (config/profiles/<profile>.env, chosen by the CMake cache variable ZORVA_PROFILE).
struct BuildProfile {
    std::string name;
    std::string supabase_url; // the hosted backend project, or the loopback stand-in
    std::string supabase_domain; // the hosted backend service's domain; empty: derived from supabase_url
    std::string polymarket_gamma_origin;
    std::string polymarket_data_origin;
    std::string youtube_origin;
};

// The profile this program was built with.
const BuildProfile& compiled_profile();

} // namespace zorva::config
