#pragma once

// A ZIP writer over zlib: entries are written straight to the file in the order they are added
// (folders stored, files Deflate-compressed), each local header patched with its CRC and sizes
// once the entry ends. ZIP64 end records are written when the entry count or offsets need them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zorva::skills {

class ZipWriter {
public:
    // Creates or truncates the file; missing parent folders are not made. Fails with the OS text.
    static core::Result<ZipWriter> create(const std::filesystem::path& path);
    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) noexcept;
    ~ZipWriter();

    // The MS-DOS time of every entry, from a UTC time (1980-01-01 00:00:00 outside 1980..2107).
    void set_time(std::int64_t unix_seconds);

    // Refusals and write failures answer "invalid Zip archive: ..." or "i/o error: <OS text>".
    core::Result<void> add_folder(std::string_view name);
    core::Result<void> begin_file(std::string_view name);
    // Appends to the file entry under way; a failure answers the bare OS text.
    core::Result<void> write(std::string_view bytes);
    struct EntrySizes {
        std::uint64_t size = 0;
        std::uint64_t compressed = 0;
    };
    // Ends the file entry under way (the next entry or finish() would) and answers its sizes.
    // Failures as add_folder.
    core::Result<EntrySizes> end_file();
    // Ends the last entry, writes the central directory and closes the file.
    core::Result<void> finish();
    // After a failure: ends the entry under way with what it holds, writes the central directory
    // of what was written and closes the file, ignoring further failures.
    void close_after_failure();

private:
    struct Impl;
    explicit ZipWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// The DOS date and time words of a Unix time.
std::pair<std::uint16_t, std::uint16_t> dos_date_time(std::int64_t unix_seconds);

} // namespace zorva::skills
