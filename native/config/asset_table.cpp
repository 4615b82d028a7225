/*
 * Looks up embedded files by key and unpacks their Brotli streams. The other lookups rest on find,
 * which hashes the key to one slot and checks the entry it points to; get decodes that entry's
 * stream, and the hash getters return views into its arrays. Nothing is cached, so each successful
 * get decodes afresh.
 */
#include "config/asset_table.h"

#include <brotli/decode.h>
#include <memory>

#include "config/asset_index.h"

namespace zorva::config {

// Keeps views, not copies, so the arrays must outlive the table. `seed` must be the one `slots`
// was built with, or find misses existing keys.
EmbeddedAssetTable::EmbeddedAssetTable(std::span<const AssetEntry> entries,
    std::span<const std::uint32_t> slots, std::uint64_t seed, std::span<const std::string_view> global_hashes)
    : m_entries(entries)
    , m_slots(slots)
    , m_seed(seed)
    , m_global_hashes(global_hashes)
{
}

const AssetEntry* EmbeddedAssetTable::find(std::string_view key) const
{
    if (m_slots.empty())
        return nullptr;
    // The mask stands for a modulo only because the slot count is a power of two: with 8 slots,
    // hash 29 lands in slot 5.
    std::uint32_t slot = m_slots[asset_index::hash(m_seed, key) & (m_slots.size() - 1)];
    if (slot == 0 || slot > m_entries.size())
        return nullptr;
    const AssetEntry& entry = m_entries[slot - 1];
    // An unknown key can land in an occupied slot as well, so the path has the last word.
    return entry.path == key ? &entry : nullptr;
}

core::Result<std::optional<std::string>> EmbeddedAssetTable::get(std::string_view key) const
{
    const AssetEntry* entry = find(key);
    if (!entry)
        return std::optional<std::string>();
    auto decoded = decode_brotli({ entry->stream, entry->stream_size }, entry->decoded_size);
    if (!decoded.ok())
        return core::fail("failed to decode the embedded file {}: {}", key, decoded.error().text);
    return std::optional<std::string>(decoded.take_value());
}

std::span<const std::string_view> EmbeddedAssetTable::page_hashes(std::string_view key) const
{
    const AssetEntry* entry = find(key);
    if (!entry)
        return {};
    return { entry->page_hashes, entry->page_hash_count };
}

std::span<const std::string_view> EmbeddedAssetTable::style_hashes(std::string_view key) const
{
    const AssetEntry* entry = find(key);
    if (!entry)
        return {};
    return { entry->style_hashes, entry->style_hash_count };
}

core::Result<std::string> decode_brotli(std::span<const unsigned char> stream, std::size_t decoded_size)
{
    // The deleter frees the decoder on every return below.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state)
        return core::fail("out of memory");
    std::string output(decoded_size, '\0');
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    std::size_t available_out = output.size();
    auto* next_out = reinterpret_cast<std::uint8_t*>(output.data());
    // One call is enough, as it gets the complete input and room for the complete output.
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    switch (result) {
    case BROTLI_DECODER_RESULT_SUCCESS:
        // Room left over means less output than promised; input left over means extra bytes after
        // the stream.
        if (available_out != 0 || available_in != 0)
            return core::fail("the stream's length does not match");
        return output;
    case BROTLI_DECODER_RESULT_ERROR:
        return core::fail("{}", BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return core::fail("the stream ends early");
    // The output is full but the stream goes on, so it holds more than `decoded_size`.
    case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
    }
    return core::fail("the stream's length does not match");
}

} // namespace zorva::config
