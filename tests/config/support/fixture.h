/*
 * Supplies the configuration tests with a loopback and a hosted build profile, the embedded
 * fixture assets and a reader for the same fixture files on disk.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/asset_table.h"
#include "config/build_profile.h"

namespace zorva::config {

// The fixture folder tests/fixtures/dist, embedded by the generator for the tests alone.
const EmbeddedAssetTable& fixture_assets();

} // namespace zorva::config

namespace zorva::config::testing {

// Reads in binary mode so that line endings arrive unchanged. A file that cannot be opened yields
// an empty string, not an error.
inline std::string read_fixture(const std::string& relative)
{
    std::ifstream input(std::filesystem::path(ZORVA_FIXTURE_DIST) / relative, std::ios::binary);
    std::ostringstream buffer;
    buffer << input.rdbuf();
    return buffer.str();
}

inline BuildProfile local_profile()
{
    return BuildProfile { "local", "http://127.0.0.1:54321", "", "https://gamma-api.polymarket.com",
        "https://data-api.polymarket.com", "https://www.youtube.com" };
}

// Differs from local_profile only in its name and service URL, so differences between their
// policies come from those two.
inline BuildProfile hosted_profile()
{
    return BuildProfile { "hosted", "https://abcdefgh.supabase.co", "", "https://gamma-api.polymarket.com",
        "https://data-api.polymarket.com", "https://www.youtube.com" };
}

} // namespace zorva::config::testing
