/*
 * Writes a ZIP archive front to back through one file descriptor, compressing file contents with
 * zlib as they arrive. Output collects in a memory buffer, and a running offset counts written and
 * buffered bytes alike, so header positions are known before they reach the disk. A local header
 * goes out with zero CRC and sizes, which are patched in place when the entry ends. A list of
 * entries kept in memory becomes the central directory at the end. Callers create the writer, set
 * the time, add folders and files, then finish; starting an entry or finishing ends a file still
 * open.
 */
#include "skills/zip_writer.h"

#include <cerrno>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "core/io_error.h"

namespace zorva::skills {

using core::Result;

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
// The high byte 3 marks a Unix origin, which tells readers to take the file mode from the upper
// half of the external attributes.
constexpr std::uint16_t kMadeByUnix = (3 << 8) | 30;
constexpr std::uint16_t kUtf8NameFlag = 1 << 11;
constexpr std::size_t kBufferSize = 1 << 18;

// ZIP numbers are little-endian. Shifting instead of copying memory gives that order on any host:
// put32 of 0x04034b50 appends the bytes 50 4b 03 04.
void put16(std::string& out, std::uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}
void put32(std::string& out, std::uint32_t value)
{
    put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}
void put64(std::string& out, std::uint64_t value)
{
    put32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

bool is_ascii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// What the central directory needs to know of an entry. The CRC and sizes stay 0 until end_entry
// fills them in; for a folder, 0 is already the right value.
struct CentralEntry {
    std::string name;
    std::uint16_t flags;
    std::uint16_t method;
    std::uint32_t crc;
    std::uint64_t compressed;
    std::uint64_t size;
    std::uint32_t external;
    std::uint64_t offset;
};

} // namespace

std::pair<std::uint16_t, std::uint16_t> dos_date_time(std::int64_t unix_seconds)
{
    // tm_year counts from 1900, so 80..207 is 1980..2107, the 128 years that fit the seven year
    // bits. For 2024-03-15 13:45:30 the date is (44 << 9) | (3 << 5) | 15 = 22639 and the clock
    // (13 << 11) | (45 << 5) | 15 = 28079; seconds are halved, so odd ones round down.
    std::time_t time = static_cast<std::time_t>(unix_seconds);
    std::tm parts {};
    if (::gmtime_r(&time, &parts) == nullptr || parts.tm_year < 80 || parts.tm_year > 207)
        return { static_cast<std::uint16_t>((1 << 5) | 1), 0 };
    auto date
        = static_cast<std::uint16_t>(((parts.tm_year - 80) << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday);
    auto clock = static_cast<std::uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
    return { date, clock };
}

struct ZipWriter::Impl {
    int fd = -1;
    std::string buffer;
    std::uint64_t offset = 0; // bytes written or buffered so far
    std::uint16_t date = (1 << 5) | 1;
    std::uint16_t time = 0;
    std::vector<CentralEntry> entries;
    bool entry_open = false;
    // Value-initialised, so zlib uses its default allocators. zlib's internal state points back at
    // this struct, so it must keep its address; moving a ZipWriter moves only the pointer to Impl.
    z_stream stream {};
    bool stream_ready = false;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t compressed = 0;
    std::string output;

    // Without finish() this only releases resources: buffered bytes are dropped and no central
    // directory is written.
    ~Impl()
    {
        if (stream_ready)
            deflateEnd(&stream);
        if (fd >= 0)
            ::close(fd);
    }

    // Bare OS text on failure.
    Result<void> flush()
    {
        // write() may take fewer bytes than offered or be interrupted by a signal, so the loop
        // goes on from what was accepted.
        std::size_t done = 0;
        while (done < buffer.size()) {
            ssize_t written = ::write(fd, buffer.data() + done, buffer.size() - done);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return core::os_error(errno);
            }
            done += static_cast<std::size_t>(written);
        }
        buffer.clear();
        return core::success();
    }

    Result<void> emit(std::string_view bytes)
    {
        // The offset grows even while the bytes are only buffered, so a caller that needs the
        // position of a record must read it before emitting that record.
        buffer.append(bytes);
        offset += bytes.size();
        if (buffer.size() >= kBufferSize)
            return flush();
        return core::success();
    }

    static core::Error io(const core::Error& error) { return core::fail("i/o error: {}", error.text); }

    Result<void> local_header(std::string_view name, std::uint16_t flags, std::uint16_t method)
    {
        // The name length is a 16-bit field. Checking before anything is emitted keeps a refused
        // name from leaving a partial header.
        if (name.size() > 0xFFFF)
            return core::fail_text("invalid Zip archive: file name is longer than 65535 bytes");
        std::string header;
        put32(header, kLocalSignature);
        put16(header, 20);
        put16(header, flags);
        put16(header, method);
        put16(header, time);
        put16(header, date);
        put32(header, 0); // CRC and sizes: patched when the entry ends
        put32(header, 0);
        put32(header, 0);
        put16(header, static_cast<std::uint16_t>(name.size()));
        put16(header, 0);
        header += name;
        if (auto emitted = emit(header); !emitted.ok())
            return io(emitted.error());
        return core::success();
    }

    Result<void> start(std::string_view name, bool folder)
    {
        if (entry_open)
            TRY(end_entry());
        // ASCII names read the same in every ZIP code page; other names set bit 11 to declare
        // UTF-8. The name is written as given, so the slash that ends a folder name must come from
        // the caller.
        std::uint16_t flags = is_ascii(name) ? 0 : kUtf8NameFlag;
        std::uint16_t method = folder ? 0 : 8;
        // Taken before local_header moves the offset on. The entry is listed only once its header
        // was accepted, so a refused name does not show up in the central directory.
        std::uint64_t at = offset;
        TRY(local_header(name, flags, method));
        // The Unix mode goes in the upper 16 bits and the DOS folder bit in the lower: a folder
        // gets 0x41ED0010, a file 0x81A40000.
        std::uint32_t mode = folder ? (0040000u | 0755u) : (0100000u | 0644u);
        entries.push_back(CentralEntry {
            std::string(name), flags, method, 0, 0, 0, (mode << 16) | (folder ? 0x10u : 0u), at });
        crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
        size = 0;
        compressed = 0;
        if (!folder) {
            if (!stream_ready) {
                // Negative window bits ask for raw Deflate without the zlib header and checksum,
                // as ZIP requires. The compressor is set up at the first file and merely reset for
                // later ones, which reuses its memory.
                if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY)
                    != Z_OK)
                    return core::fail_text("invalid Zip archive: the compressor could not start");
                stream_ready = true;
            } else {
                deflateReset(&stream);
            }
            entry_open = true;
        }
        return core::success();
    }

    // Bare OS text on a failed write.
    Result<void> deflate_chunk(std::string_view bytes, int flush_mode)
    {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream.avail_in = static_cast<uInt>(bytes.size());
        output.resize(1 << 16);
        int status;
        // A full output buffer may mean that zlib holds more, so the loop runs until space is left
        // over. When finishing it also waits for Z_STREAM_END. With Z_NO_FLUSH zlib may keep input
        // back and produce nothing yet, so the compressed count is final only after the finish.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(output.data());
            stream.avail_out = static_cast<uInt>(output.size());
            status = deflate(&stream, flush_mode);
            std::size_t produced = output.size() - stream.avail_out;
            compressed += produced;
            TRY(emit(std::string_view(output.data(), produced)));
        } while (stream.avail_out == 0 || (flush_mode == Z_FINISH && status != Z_STREAM_END));
        return core::success();
    }

    // Needs a file entry begun with begin_file. The CRC and size are taken from the uncompressed
    // bytes, as the format demands; an empty input changes nothing.
    Result<void> write(std::string_view bytes)
    {
        // zlib counts in 32-bit units; feed large buffers in pieces.
        while (!bytes.empty()) {
            std::string_view piece = bytes.substr(0, std::size_t { 1 } << 30);
            crc = static_cast<std::uint32_t>(
                crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size()));
            size += piece.size();
            TRY(deflate_chunk(piece, Z_NO_FLUSH));
            bytes.remove_prefix(piece.size());
        }
        return core::success();
    }

    Result<void> end_entry()
    {
        // Cleared first, so that after a failure below neither the next entry nor the central
        // directory tries to finish the same stream again.
        entry_open = false;
        if (auto finished = deflate_chunk({}, Z_FINISH); !finished.ok())
            return io(finished.error());
        CentralEntry& entry = entries.back();
        entry.crc = crc;
        entry.size = size;
        entry.compressed = compressed;
        // The 32-bit fields are the only place for sizes here, and 0xFFFFFFFF itself is the ZIP64
        // marker, so the largest size accepted is 0xFFFFFFFE.
        if (size >= 0xFFFFFFFFull || compressed >= 0xFFFFFFFFull)
            return core::fail_text("invalid Zip archive: an entry of 4 GiB or more is not written");
        // The local header may still be in the buffer. It must be on disk before the patch, or a
        // later flush would write its zeros over the patched values.
        if (auto flushed = flush(); !flushed.ok())
            return io(flushed.error());
        std::string patch;
        put32(patch, crc);
        put32(patch, static_cast<std::uint32_t>(compressed));
        put32(patch, static_cast<std::uint32_t>(size));
        // The CRC lies 14 bytes into the header: a 4-byte signature and five 16-bit fields. pwrite
        // leaves the file position alone, so the next flush still appends at the end.
        if (::pwrite(fd, patch.data(), patch.size(), static_cast<off_t>(entry.offset + 14))
            != static_cast<ssize_t>(patch.size()))
            return io(core::os_error(errno));
        return core::success();
    }

    Result<void> central_directory()
    {
        if (entry_open)
            TRY(end_entry());
        std::uint64_t start = offset;
        for (const CentralEntry& entry : entries) {
            // An offset that does not fit 32 bits is replaced by the marker 0xFFFFFFFF, and the
            // real one follows the name in a ZIP64 extra field of 12 bytes: id, length and the
            // 64-bit value.
            bool far = entry.offset >= 0xFFFFFFFFull;
            std::string record;
            put32(record, kCentralSignature);
            put16(record, kMadeByUnix);
            put16(record, far ? 45 : 20);
            put16(record, entry.flags);
            put16(record, entry.method);
            // The time in force now goes into every central record, while a local header holds the
            // time in force when its entry began. set_time must therefore come before the first
            // entry for the two to agree.
            put16(record, time);
            put16(record, date);
            put32(record, entry.crc);
            put32(record, static_cast<std::uint32_t>(entry.compressed));
            put32(record, static_cast<std::uint32_t>(entry.size));
            put16(record, static_cast<std::uint16_t>(entry.name.size()));
            put16(record, far ? 12 : 0);
            put16(record, 0); // comment
            put16(record, 0); // disk
            put16(record, 0); // internal attributes
            put32(record, entry.external);
            put32(record, far ? 0xFFFFFFFFu : static_cast<std::uint32_t>(entry.offset));
            record += entry.name;
            if (far) {
                put16(record, 1);
                put16(record, 8);
                put64(record, entry.offset);
            }
            if (auto emitted = emit(record); !emitted.ok())
                return io(emitted.error());
        }
        std::uint64_t directory_size = offset - start;
        std::uint64_t count = entries.size();
        // The limits include the marker values themselves: 65534 entries still fit the plain end
        // record, 65535 need ZIP64.
        bool zip64 = count >= 0xFFFF || start >= 0xFFFFFFFFull || directory_size >= 0xFFFFFFFFull;
        std::string end;
        if (zip64) {
            std::uint64_t end64_offset = offset;
            put32(end, kEnd64Signature);
            // The record's length without its signature and this length field: 2 + 2 + 4 + 4 + 4 *
            // 8 = 44.
            put64(end, 44);
            put16(end, kMadeByUnix);
            put16(end, 45);
            put32(end, 0);
            put32(end, 0);
            put64(end, count);
            put64(end, count);
            put64(end, directory_size);
            put64(end, start);
            put32(end, kEnd64LocatorSignature);
            put32(end, 0);
            put64(end, end64_offset);
            put32(end, 1);
        }
        put32(end, kEndSignature);
        put16(end, 0);
        put16(end, 0);
        // Once ZIP64 records exist, the count, size and start all hold markers, even if just one
        // of them overflowed, which sends readers to the 64-bit values.
        put16(end, static_cast<std::uint16_t>(zip64 ? 0xFFFF : count));
        put16(end, static_cast<std::uint16_t>(zip64 ? 0xFFFF : count));
        put32(end, static_cast<std::uint32_t>(zip64 ? 0xFFFFFFFFu : directory_size));
        put32(end, static_cast<std::uint32_t>(zip64 ? 0xFFFFFFFFu : start));
        put16(end, 0);
        if (auto emitted = emit(end); !emitted.ok())
            return io(emitted.error());
        if (auto flushed = flush(); !flushed.ok())
            return io(flushed.error());
        return core::success();
    }

    Result<void> close()
    {
        // The descriptor is forgotten before closing, so the destructor cannot close it a second
        // time, even when close() reports an error.
        int descriptor = fd;
        fd = -1;
        if (::close(descriptor) != 0)
            return core::fail("i/o error: {}", core::io_error_to_string(errno));
        return core::success();
    }
};

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}
// Defaulted here rather than in the header because unique_ptr needs the complete Impl to destroy
// it. A moved-from writer holds no Impl and may only be assigned to or destroyed.
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path)
{
    auto impl = std::make_unique<Impl>();
    impl->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (impl->fd < 0)
        return core::os_error(errno);
    return ZipWriter(std::move(impl));
}

void ZipWriter::set_time(std::int64_t unix_seconds)
{
    auto [date, time] = dos_date_time(unix_seconds);
    m_impl->date = date;
    m_impl->time = time;
}

Result<void> ZipWriter::add_folder(std::string_view name)
{
    return m_impl->start(name, true);
}
Result<void> ZipWriter::begin_file(std::string_view name)
{
    return m_impl->start(name, false);
}
Result<void> ZipWriter::write(std::string_view bytes)
{
    return m_impl->write(bytes);
}

Result<ZipWriter::EntrySizes> ZipWriter::end_file()
{
    // With no file open, as after add_folder or a second end_file, the answer is zero sizes
    // instead of those of an earlier entry. An empty file that was open gives size 0 and
    // compressed 2, the length of an empty Deflate stream.
    if (!m_impl->entry_open)
        return EntrySizes {};
    TRY(m_impl->end_entry());
    const CentralEntry& entry = m_impl->entries.back();
    return EntrySizes { entry.size, entry.compressed };
}

Result<void> ZipWriter::finish()
{
    // If this fails the descriptor stays open, for close_after_failure or the destructor to close.
    TRY(m_impl->central_directory());
    return m_impl->close();
}

void ZipWriter::close_after_failure()
{
    // The descriptor is -1 once close() has run, so a call after a completed finish() does
    // nothing.
    if (m_impl->fd < 0)
        return;
    (void)m_impl->central_directory();
    (void)m_impl->close();
}

} // namespace zorva::skills
