#pragma once

// Path-safe extraction of a ZIP archive. The central directory is read here (names, kinds, methods,
// flags, sizes); libarchive decompresses the entry data (stored, Deflate, BZIP2, LZMA, XZ,
// Zstandard) and checks the CRCs. Only folders and regular files are ever created.

#include <cstdint>
#include <filesystem>

#include "core/result.h"
#include "skills/skill_limits.h"

namespace zorva::skills {

struct ZipLimits {
    std::uint64_t max_entries = 100000;
    std::uint64_t max_total_size = std::uint64_t { 256 } << 20; // decompressed bytes of all entries
    std::size_t max_depth = 64; // folders in one entry name
    std::uint64_t max_skill_md_size = kMaxSkillMdSize; // a SKILL.md directly in a top-level folder
    std::uint64_t max_file_size = kMaxResourceSize; // any other file
    std::uint64_t max_folder_size = kMaxSkillSize; // all files below one top-level folder
    // Decompressed bytes per compressed byte, once an entry has grown past `ratio_allowance`: text
    // rarely packs tighter than 10 to 1, a bomb hundreds or thousands to 1.
    std::uint64_t max_ratio = 200;
    std::uint64_t ratio_allowance = std::uint64_t { 1 } << 20;
};

// An entry of `size` bytes stored in `compressed` bytes expands more than the limits allow.
bool packs_too_tight(std::uint64_t size, std::uint64_t compressed, const ZipLimits& limits);

// Extracts the archive open at `fd` into the existing folder `target`, entry by entry in archive
// order. Refused (the whole archive, before anything is written): names with a NUL, rooted names,
// drive prefixes and ".." pieces, links that point outside, encrypted entries, unsupported methods,
// archives beyond the limits (the sizes the central directory gives, and again the bytes while they
// are inflated, so an entry that claims less than it holds is stopped at its claim). Links, devices, FIFOs and sockets inside are passed over; owner,
// permission and set-id bits are not applied. Failures answer "invalid Zip archive: ...",
// "unsupported Zip archive: ..." or "i/o error: <OS text>".
core::Result<void> extract_zip(int fd, const std::filesystem::path& target, const ZipLimits& limits = {});

} // namespace zorva::skills
