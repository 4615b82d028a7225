#pragma once

// Path-safe extraction of a ZIP archive. The central directory is read here (names, kinds, methods,
// flags, sizes); libarchive decompresses the entry data (stored, Deflate, BZIP2, LZMA, XZ,
// Zstandard) and checks the CRCs. Only folders and regular files are ever created.

#include <cstdint>
#include <filesystem>

#include "core/result.h"

namespace zorva::skills {

struct ZipLimits {
    std::uint64_t max_entries = 100000;
    std::uint64_t max_total_size = std::uint64_t { 4 } << 30; // decompressed bytes of all entries
    std::size_t max_depth = 64; // folders in one entry name
};

// Extracts the archive open at `fd` into the existing folder `target`, entry by entry in archive
// order. Refused (the whole archive, before anything is written): names with a NUL, rooted names,
// drive prefixes and ".." pieces, links that point outside, encrypted entries, unsupported methods,
// archives beyond the limits. Links, devices, FIFOs and sockets inside are passed over; owner,
// permission and set-id bits are not applied. Failures answer "invalid Zip archive: ...",
// "unsupported Zip archive: ..." or "i/o error: <OS text>".
core::Result<void> extract_zip(int fd, const std::filesystem::path& target, const ZipLimits& limits = {});

} // namespace zorva::skills
