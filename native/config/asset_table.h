#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zorva::config {

// One embedded file: a complete Brotli stream and the hashes of the page's inline scripts and
// style elements.
struct AssetEntry {
    std::string_view path; // table key: "/index.html", "/assets/main-XXXXXXXX.js"
    const unsigned char* stream;
    std::size_t stream_size;
    std::size_t decoded_size;
    const std::string_view* page_hashes;
    std::size_t page_hash_count;
    const std::string_view* style_hashes = nullptr;
    std::size_t style_hash_count = 0;
};

// The front end compiled into the program. Read-only, so any thread may read it.
class EmbeddedAssetTable {
public:
    // `slots` is the perfect-hash index of config/asset_index.h over the entries' paths.
    EmbeddedAssetTable(std::span<const AssetEntry> entries, std::span<const std::uint32_t> slots,
        std::uint64_t seed, std::span<const std::string_view> global_hashes);

    // The entry under this key, without allocating; nullptr when there is none.
    const AssetEntry* find(std::string_view key) const;

    // The decoded bytes; nullopt for an unknown key, an error when the stream does not decode.
    core::Result<std::optional<std::string>> get(std::string_view key) const;

    // The hashes of every script file ("'sha256-...'"), ordered by path.
    std::span<const std::string_view> global_hashes() const { return m_global_hashes; }
    // The hashes of one page's inline scripts; empty for an unknown key.
    std::span<const std::string_view> page_hashes(std::string_view key) const;
    // The hashes of one page's inline style elements; empty for an unknown key.
    std::span<const std::string_view> style_hashes(std::string_view key) const;

    std::span<const AssetEntry> entries() const { return m_entries; }

private:
    std::span<const AssetEntry> m_entries;
    std::span<const std::uint32_t> m_slots;
    std::uint64_t m_seed;
    std::span<const std::string_view> m_global_hashes;
};

// Decodes one complete Brotli stream that must yield exactly `decoded_size` bytes.
core::Result<std::string> decode_brotli(std::span<const unsigned char> stream, std::size_t decoded_size);

// The table generated at build time from frontend/dist (or the fixture when that is missing).
const EmbeddedAssetTable& embedded_assets();

} // namespace zorva::config
