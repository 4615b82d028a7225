#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Header-only: the asset generator and the program must hash alike.
namespace zorva::config::asset_index {

// A seeded 64-bit FNV-1a with a final mix.
constexpr std::uint64_t hash(std::uint64_t seed, std::string_view key)
{
    std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9E3779B97F4A7C15ULL);
    for (char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

// A collision-free slot table over the keys: slots[hash(seed, key) & (slots.size() - 1)] holds the
// key's index + 1, and 0 marks an empty slot. So a lookup costs one hash and one key comparison.
struct Index {
    std::uint64_t seed = 0;
    std::vector<std::uint32_t> slots;
};

// Searches seeds until the keys fall into distinct slots of a table four times their number
// (a power of two). nullopt only for duplicate keys.
inline std::optional<Index> build(const std::vector<std::string_view>& keys)
{
    std::size_t size = 1;
    while (size < keys.size() * 4)
        size *= 2;
    for (std::uint64_t seed = 0; seed < 1'000'000; ++seed) {
        Index index { seed, std::vector<std::uint32_t>(size, 0) };
        bool distinct = true;
        for (std::size_t i = 0; i < keys.size() && distinct; ++i) {
            auto& slot = index.slots[hash(seed, keys[i]) & (size - 1)];
            if (slot != 0)
                distinct = false;
            else
                slot = static_cast<std::uint32_t>(i + 1);
        }
        if (distinct)
            return index;
    }
    return std::nullopt;
}

} // namespace zorva::config::asset_index
