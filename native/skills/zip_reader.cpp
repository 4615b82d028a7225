/*
 * Unpacks a ZIP archive into an existing folder under limits on entry count, sizes, depth and
 * expansion. The central directory is parsed here first, and every entry is checked against the
 * limits before anything is written. libarchive then does the decompression, and its headers are
 * walked in step with the parsed entries, which are sorted by local header offset for that
 * purpose. Names and kinds come from the parsed directory, not from libarchive. Actual output is
 * measured again while it is written, since the declared sizes are only claims.
 */
#include "skills/zip_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/descriptor.h"
#include "core/io_error.h"
#include "core/unicode.h"

namespace zorva::skills {

using core::Result;

namespace {

// Each signature is the bytes "PK" and two more, read as a little-endian number: 50 4B 01 02 gives
// 0x02014b50.
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;

core::Error invalid(std::string_view reason)
{
    return core::fail("invalid Zip archive: {}", reason);
}
core::Error unsupported(std::string_view reason)
{
    return core::fail("unsupported Zip archive: {}", reason);
}
core::Error io_failure(int code)
{
    return core::fail("i/o error: {}", core::io_error_to_string(code));
}

// ZIP numbers are little-endian: bytes 34 12 give 0x1234. The casts to unsigned char keep bytes
// from 0x80 up from being sign-extended into the upper half. No bounds are checked here, so
// callers must first make sure that all bytes of the field exist.
std::uint16_t get16(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(
        static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8));
}
std::uint32_t get32(std::string_view bytes, std::size_t at)
{
    // The high half is widened before the shift; as a promoted int, a value of 0x8000 or more
    // would not fit once shifted by 16.
    return get16(bytes, at) | (static_cast<std::uint32_t>(get16(bytes, at + 2)) << 16);
}
std::uint64_t get64(std::string_view bytes, std::size_t at)
{
    return get32(bytes, at) | (static_cast<std::uint64_t>(get32(bytes, at + 4)) << 32);
}

// Exactly `size` bytes at `offset`.
Result<std::string> read_at(int fd, std::uint64_t offset, std::size_t size)
{
    auto bytes = core::read_at(fd, offset, size);
    if (!bytes.ok())
        return core::fail("i/o error: {}", bytes.error().text);
    if (bytes.value().size() < size)
        return invalid("unexpected end of file");
    return bytes.take_value();
}

// The characters of code page 437 from 0x80 on, for names written without the UTF-8 flag that
// are not UTF-8 either.
constexpr char16_t kCp437High[128] = {
    0x00C7,
    0x00FC,
    0x00E9,
    0x00E2,
    0x00E4,
    0x00E0,
    0x00E5,
    0x00E7,
    0x00EA,
    0x00EB,
    0x00E8,
    0x00EF,
    0x00EE,
    0x00EC,
    0x00C4,
    0x00C5,
    0x00C9,
    0x00E6,
    0x00C6,
    0x00F4,
    0x00F6,
    0x00F2,
    0x00FB,
    0x00F9,
    0x00FF,
    0x00D6,
    0x00DC,
    0x00A2,
    0x00A3,
    0x00A5,
    0x20A7,
    0x0192,
    0x00E1,
    0x00ED,
    0x00F3,
    0x00FA,
    0x00F1,
    0x00D1,
    0x00AA,
    0x00BA,
    0x00BF,
    0x2310,
    0x00AC,
    0x00BD,
    0x00BC,
    0x00A1,
    0x00AB,
    0x00BB,
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    0x03B1,
    0x00DF,
    0x0393,
    0x03C0,
    0x03A3,
    0x03C3,
    0x00B5,
    0x03C4,
    0x03A6,
    0x0398,
    0x03A9,
    0x03B4,
    0x221E,
    0x03C6,
    0x03B5,
    0x2229,
    0x2261,
    0x00B1,
    0x2265,
    0x2264,
    0x2320,
    0x2321,
    0x00F7,
    0x2248,
    0x00B0,
    0x2219,
    0x25A0,
    0x00A0,
};

// Bytes below 0x80 are copied as ASCII; the rest are looked up and encoded as two or three UTF-8
// bytes. 0x82 finds U+00E9 and becomes C3 A9, and 0xB0 finds U+2591 and becomes E2 96 91. No table
// value needs more than 16 bits, so a four-byte form is not needed.
std::string cp437_to_utf8(std::string_view bytes)
{
    std::string out;
    for (char byte : bytes) {
        auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        char16_t u = kCp437High[c - 0x80];
        if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// Special covers Unix types other than regular file, folder and link, such as devices and pipes;
// extraction passes over them.
enum class Kind { Folder, File, Link, Special };

struct Entry {
    std::vector<std::string> pieces; // the safe path below the target; empty: nothing to make
    Kind kind = Kind::File;
    std::uint64_t size = 0;
    std::uint64_t compressed = 0;
    std::uint64_t offset = 0;
    std::size_t order = 0;
};

// Matches only a SKILL.md directly inside a top-level folder: "notes/SKILL.md" counts, while
// "SKILL.md" and "notes/docs/SKILL.md" fall under the general file limit.
bool is_skill_md(const Entry& entry)
{
    return entry.pieces.size() == 2 && entry.pieces[1] == "SKILL.md";
}

std::uint64_t size_limit_of(const Entry& entry, const ZipLimits& limits)
{
    return is_skill_md(entry) ? limits.max_skill_md_size : limits.max_file_size;
}

core::Error too_large(const Entry& entry, const ZipLimits& limits)
{
    if (is_skill_md(entry))
        return unsupported(fmt::format("a SKILL.md is larger than {} bytes", limits.max_skill_md_size));
    return unsupported(fmt::format("a file is larger than {} bytes", limits.max_file_size));
}

core::Error packed_too_tight(const ZipLimits& limits)
{
    return unsupported(fmt::format("an entry expands more than {} times", limits.max_ratio));
}

// Splits a name into its pieces ("/" and "\" both separate), refusing what would leave the
// target folder.
Result<std::vector<std::string>> safe_pieces(const std::string& name, std::size_t max_depth)
{
    if (name.find('\0') != std::string::npos || name.starts_with('/') || name.starts_with('\\'))
        return invalid("Invalid file path");
    // Refuses names that start with a drive letter, such as "C:x".
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return invalid("Invalid file path");
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The bound is inclusive so that the end of the name is handled like a separator; the empty
    // piece after a trailing slash is dropped below. "a//./b/" gives "a" and "b".
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        std::string piece = name.substr(start, end - start);
        // Any ".." is refused, even in "a/../b", which would stay inside. The pieces can therefore
        // be used one by one as plain names.
        if (piece == "..")
            return invalid("Invalid file path");
        if (!piece.empty() && piece != ".")
            pieces.push_back(std::move(piece));
        start = end + 1;
    }
    // Counted after empty and "." pieces are dropped, so only real levels use up the depth.
    if (pieces.size() > max_depth)
        return unsupported("an entry name is nested too deeply");
    return pieces;
}

// Whether a link's target, taken from the link's own folder, stays inside the target folder.
bool link_stays_inside(const std::vector<std::string>& link_pieces, std::string_view target)
{
    if (target.empty() || target.starts_with('/') || target.starts_with('\\')
        || (target.size() >= 2 && target[1] == ':'))
        return false;
    // The depth is that of the folder holding the link, which needs at least one piece in
    // link_pieces; extract_zip refuses links without any before it gets here. For a link at
    // "s/docs/l" the depth starts at 2, so "../../x" passes through 1 and 0 and is accepted, while
    // a third ".." reaches -1 and is refused.
    long depth = static_cast<long>(link_pieces.size()) - 1;
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t end = target.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = target.size();
        std::string_view piece = target.substr(start, end - start);
        if (piece == "..") {
            if (--depth < 0)
                return false;
        } else if (!piece.empty() && piece != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

struct Directory {
    std::uint64_t count = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

Result<Directory> find_directory(int fd, std::uint64_t file_size)
{
    // The end record has 22 fixed bytes and a comment of at most 0xFFFF, so it must begin within
    // this many bytes of the end of the file.
    std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, 22 + 0xFFFF));
    if (tail_size < 22)
        return invalid("Could not find central directory end");
    std::uint64_t tail_start = file_size - tail_size;
    std::string tail = TRY(read_at(fd, tail_start, tail_size));
    std::optional<std::size_t> found;
    // Searches backwards, so the record nearest the end wins. The decrement in the condition makes
    // the first position tried tail_size - 22, the last one where the fixed part fits. The
    // signature alone could occur by chance, so the comment length must also fit in what remains.
    for (std::size_t at = tail_size - 22 + 1; at-- > 0;) {
        if (get32(tail, at) == kEndSignature && at + 22 + get16(tail, at + 20) <= tail_size) {
            found = at;
            break;
        }
    }
    if (!found)
        return invalid("Could not find central directory end");
    std::size_t at = *found;
    // Both disk numbers must be zero, and the count for this disk must equal the total.
    if (get16(tail, at + 4) != 0 || get16(tail, at + 6) != 0 || get16(tail, at + 8) != get16(tail, at + 10))
        return unsupported("Support for multi-disk files is not implemented");
    Directory directory { get16(tail, at + 10), get32(tail, at + 12), get32(tail, at + 16) };
    // A field filled with ones says that its real value did not fit and stands in the ZIP64
    // record.
    bool wants_zip64
        = directory.count == 0xFFFF || directory.size == 0xFFFFFFFF || directory.offset == 0xFFFFFFFF;
    std::uint64_t end_offset = tail_start + at;
    // The ZIP64 locator is 20 bytes long and directly precedes the end record. When its signature
    // is absent, the values already read are kept, since a field may really have the filled value.
    if (wants_zip64 && end_offset >= 20) {
        std::string locator = TRY(read_at(fd, end_offset - 20, 20));
        if (get32(locator, 0) == kEnd64LocatorSignature) {
            if (get32(locator, 4) != 0 || get32(locator, 16) > 1)
                return unsupported("Support for multi-disk files is not implemented");
            std::uint64_t record_offset = get64(locator, 8);
            if (record_offset + 56 > file_size)
                return invalid("Invalid ZIP64 end of central directory");
            std::string record = TRY(read_at(fd, record_offset, 56));
            if (get32(record, 0) != kEnd64Signature)
                return invalid("Invalid ZIP64 end of central directory");
            directory = Directory { get64(record, 32), get64(record, 40), get64(record, 48) };
        }
    }
    // Comparing with the remaining length avoids adding two 64-bit values, which could wrap. It
    // also bounds the buffer that read_directory allocates by the size of the file.
    if (directory.offset > file_size || directory.size > file_size - directory.offset)
        return invalid("central directory lies outside the file");
    return directory;
}

bool is_supported_method(std::uint16_t method)
{
    switch (method) {
    case 0: // stored
    case 8: // Deflate
    case 12: // BZIP2
    case 14: // LZMA
    case 93: // Zstandard
    case 95: // XZ
        return true;
    default:
        return false;
    }
}

// Walks the central directory record by record and refuses the whole archive at the first entry
// that breaks a rule, before extract_zip has created anything.
Result<std::vector<Entry>> read_directory(int fd, const ZipLimits& limits)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return io_failure(errno);
    auto file_size = static_cast<std::uint64_t>(info.st_size);
    Directory directory = TRY(find_directory(fd, file_size));
    if (directory.count > limits.max_entries)
        return unsupported(fmt::format("the archive holds more than {} entries", limits.max_entries));
    std::string bytes = TRY(read_at(fd, directory.offset, static_cast<std::size_t>(directory.size)));
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    std::unordered_map<std::string, std::uint64_t> folder_totals;
    std::size_t at = 0;
    for (std::uint64_t index = 0; index < directory.count; ++index) {
        // 46 is the fixed length of a central header; the name, extra field and comment follow it.
        // Their lengths are checked against the buffer before any of them is used.
        if (at + 46 > bytes.size() || get32(bytes, at) != kCentralSignature)
            return invalid("Invalid Central Directory header");
        std::uint16_t made_by = get16(bytes, at + 4);
        std::uint16_t flags = get16(bytes, at + 8);
        std::uint16_t method = get16(bytes, at + 10);
        std::uint64_t compressed = get32(bytes, at + 20);
        std::uint64_t size = get32(bytes, at + 24);
        std::size_t name_length = get16(bytes, at + 28);
        std::size_t extra_length = get16(bytes, at + 30);
        std::size_t comment_length = get16(bytes, at + 32);
        std::uint32_t external = get32(bytes, at + 38);
        std::uint64_t offset = get32(bytes, at + 42);
        std::size_t end = at + 46 + name_length + extra_length + comment_length;
        if (end > bytes.size())
            return invalid("Invalid Central Directory header");
        std::string raw_name = bytes.substr(at + 46, name_length);
        std::string_view extra = std::string_view(bytes).substr(at + 46 + name_length, extra_length);
        // ZIP64 sizes and offset stand in the extra field, in this order, for the fields set to ~0.
        for (std::size_t x = 0; x + 4 <= extra.size();) {
            std::uint16_t id = get16(extra, x);
            std::size_t length = get16(extra, x + 2);
            // A field that claims more than is left ends the walk through the extra data without
            // failing the entry; values found so far are kept.
            if (x + 4 + length > extra.size())
                break;
            if (id == 1) {
                std::size_t field = x + 4;
                // Takes the next 8 bytes only for a value that is filled with ones, because the
                // others are left out of the field. If only size is 0xFFFFFFFF, the first 8 bytes
                // go to it, and compressed and offset keep their 32-bit values. The order of the
                // three calls below must therefore not change.
                auto take = [&](std::uint64_t& value) {
                    if (value == 0xFFFFFFFF && field + 8 <= x + 4 + length) {
                        value = get64(extra, field);
                        field += 8;
                    }
                };
                take(size);
                take(compressed);
                take(offset);
            }
            x += 4 + length;
        }
        at = end;

        // Flag bit 11 declares the name to be UTF-8. Without it, a name that happens to be valid
        // UTF-8 is still taken as such, and only the rest is converted from code page 437.
        std::string name
            = (flags & (1 << 11)) || core::is_valid_utf8(raw_name) ? raw_name : cp437_to_utf8(raw_name);
        Entry entry;
        entry.pieces = TRY(safe_pieces(name, limits.max_depth));
        entry.size = size;
        entry.compressed = compressed;
        entry.offset = offset;
        entry.order = entries.size();
        // When the upper byte of made_by is 3, for Unix, the upper 16 bits of the external
        // attributes are the file mode: 0x81A40000 gives 0100644, a regular file. A mode without
        // type bits says nothing, so the DOS folder bit 0x10 decides instead.
        std::uint32_t mode = external >> 16;
        bool unix_mode = (made_by >> 8) == 3 && (mode & 0170000) != 0;
        if (name.ends_with('/') || name.ends_with('\\') || (unix_mode && (mode & 0170000) == 0040000)
            || (!unix_mode && (external & 0x10)))
            entry.kind = Kind::Folder;
        else if (unix_mode && (mode & 0170000) == 0120000)
            entry.kind = Kind::Link;
        else if (unix_mode && (mode & 0170000) != 0100000)
            entry.kind = Kind::Special;
        // Folders and special entries are never read for data, so their encryption and method do
        // not matter. A link's target is stored as its data and must be readable.
        if (entry.kind == Kind::File || entry.kind == Kind::Link) {
            if ((flags & 1) || method == 99)
                return unsupported("Password required to decrypt file");
            if (!is_supported_method(method))
                return unsupported("Compression method not supported");
        }
        // Only files count towards the size limits, as nothing else is written. Each size is held
        // to its own limit before it is added, so a sum passes its limit by at most one file
        // before it is refused.
        if (entry.kind == Kind::File) {
            if (size > size_limit_of(entry, limits))
                return too_large(entry, limits);
            if (packs_too_tight(size, compressed, limits))
                return packed_too_tight(limits);
            // The first piece names the skill's folder. Files at the top level belong to no skill
            // and count only towards the archive's total.
            if (entry.pieces.size() >= 2) {
                std::uint64_t& folder_total = folder_totals[entry.pieces.front()];
                folder_total += size;
                if (folder_total > limits.max_folder_size)
                    return unsupported(
                        fmt::format("a skill expands to more than {} bytes", limits.max_folder_size));
            }
            total += size;
            if (total > limits.max_total_size)
                return unsupported(
                    fmt::format("the archive expands to more than {} bytes", limits.max_total_size));
        }
        entries.push_back(std::move(entry));
    }
    // libarchive walks the entries in the order of their local headers.
    std::stable_sort(
        entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
    return entries;
}


// Opens (creating when missing) each folder of `pieces` below `root`, never following a link.
Result<core::FileDescriptor> open_folder(int root, const std::vector<std::string>& pieces, std::size_t count)
{
    // Works on a duplicate so that stepping down leaves root usable for the next entry. With a
    // count of 0 the result is simply another descriptor for root.
    core::FileDescriptor current(::dup(root));
    if (current.get() < 0)
        return io_failure(errno);
    for (std::size_t i = 0; i < count; ++i) {
        const char* piece = pieces[i].c_str();
        // An existing folder is fine, since entries share parents. EEXIST may also mean a file or
        // a link, which the open below refuses through O_DIRECTORY and O_NOFOLLOW.
        if (::mkdirat(current.get(), piece, 0755) != 0 && errno != EEXIST)
            return io_failure(errno);
        // Opened relative to the folder just reached instead of by a full path, so every level is
        // checked for links, not only the last.
        int next = ::openat(current.get(), piece, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return io_failure(errno);
        current.reset(next);
    }
    return current;
}

// Frees the reader on every return from extract_zip. It must not be copied, as both copies would
// free the same handle.
struct ArchiveHandle {
    archive* handle = archive_read_new();
    ~ArchiveHandle() { archive_read_free(handle); }
};

// libarchive reports a checksum mismatch only in its message text, so the word "CRC" is searched
// for. The message may be null, hence the fallback wording.
core::Error data_error(archive* handle)
{
    const char* message = archive_error_string(handle);
    std::string text = message ? message : "the entry data cannot be read";
    if (text.find("CRC") != std::string::npos)
        return invalid("Invalid checksum");
    return invalid(text);
}

// The archive's own wording for a failed write.
Result<void> write_all(int fd, const char* data, std::size_t size)
{
    auto written = core::write_all(fd, std::string_view(data, size));
    if (!written.ok())
        return core::fail("i/o error: {}", written.error().text);
    return core::success();
}

} // namespace

// True when the output is above the allowance and also more than max_ratio times the input. With a
// ratio of 100 and an allowance of 1 MiB, say, 5 MiB out of 10 KiB is refused, as only 1000 KiB
// would be allowed. A compressed size of 0 counts as 1, which keeps the bound above zero. It
// serves both the declared sizes and the output measured during extraction.
bool packs_too_tight(std::uint64_t size, std::uint64_t compressed, const ZipLimits& limits)
{
    // In 128 bits: the product of two 64-bit sizes must not wrap.
    return size > limits.ratio_allowance
        && static_cast<unsigned __int128>(size)
        > static_cast<unsigned __int128>(limits.max_ratio) * std::max<std::uint64_t>(compressed, 1);
}

// The target folder must already exist. Files written before a failure stay there, so the caller
// has to remove them.
Result<void> extract_zip(int fd, const std::filesystem::path& target, const ZipLimits& limits)
{
    std::vector<Entry> entries = TRY(read_directory(fd, limits));
    // A link needs a name of its own for its depth to be computed; this is settled before the
    // first write.
    for (const Entry& entry : entries)
        if (entry.kind == Kind::Link && entry.pieces.empty())
            return invalid("Invalid file path");

    core::FileDescriptor root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0)
        return io_failure(errno);
    // libarchive starts at the descriptor's current position, which may be anywhere after the
    // caller's use.
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return io_failure(errno);
    ArchiveHandle archive;
    archive_read_support_format_zip_seekable(archive.handle);
    // With this option on, libarchive folds "._" metadata entries into the files they describe. It
    // would then return fewer headers than the directory has entries, and the two walks would fall
    // out of step.
    archive_read_set_format_option(archive.handle, "zip", "mac-ext", nullptr);
    if (archive_read_open_fd(archive.handle, fd, 1 << 16) != ARCHIVE_OK)
        return data_error(archive.handle);

    std::uint64_t written_total = 0;
    std::string buffer(1 << 16, '\0');
    // Exactly one header is read for each entry, also for those skipped below, so that both walks
    // stay paired. Data left unread is passed over by the next header call.
    for (const Entry& entry : entries) {
        archive_entry* header = nullptr;
        int status = archive_read_next_header(archive.handle, &header);
        if (status == ARCHIVE_EOF)
            return invalid("the central directory does not match the entries");
        // A warning here is the name's character set, which this reader does not use.
        if (status < ARCHIVE_WARN)
            return data_error(archive.handle);
        // A differing size shows that the header and the entry are not the same item. The size is
        // compared only when libarchive knows it.
        if (entry.kind == Kind::File && archive_entry_size_is_set(header)
            && static_cast<std::uint64_t>(archive_entry_size(header)) != entry.size)
            return invalid("the central directory does not match the entries");

        if (entry.kind == Kind::Folder) {
            TRY(open_folder(root.get(), entry.pieces, entry.pieces.size()));
            continue;
        }
        if (entry.kind == Kind::Special)
            continue;
        if (entry.kind == Kind::Link) {
            std::string link_target;
            // A missing target leaves the string empty, which link_stays_inside refuses. A bad
            // link thus fails the whole archive even though links are not created.
            if (const char* symlink = archive_entry_symlink(header))
                link_target = symlink;
            if (!link_stays_inside(entry.pieces, link_target))
                return invalid("a link points outside the extraction folder");
            continue; // links are never created
        }
        // A name such as "." leaves no pieces and so no file to create.
        if (entry.pieces.empty())
            continue;
        // All pieces but the last are folders; missing ones are created even when the archive has
        // no entries for them.
        core::FileDescriptor folder = TRY(open_folder(root.get(), entry.pieces, entry.pieces.size() - 1));
        // O_NOFOLLOW refuses a link already standing at the file's name. If two entries share a
        // path, O_TRUNC lets the later one replace the earlier. The mode is fixed, so permissions
        // from the archive, such as the executable bit, are not carried over.
        core::FileDescriptor file(::openat(folder.get(), entry.pieces.back().c_str(),
            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file.get() < 0)
            return io_failure(errno);
        struct stat info { };
        if (::fstat(file.get(), &info) != 0)
            return io_failure(errno);
        // The open can also succeed on something already there that is not a regular file, such as
        // a device.
        if (!S_ISREG(info.st_mode))
            return io_failure(EINVAL);
        // The sizes were checked against the limits; data beyond its own size is a lie the
        // directory told, stopped here before it reaches the disk.
        std::uint64_t written = 0;
        // Reads up to 64 KiB at a time until libarchive returns 0, and each block passes all
        // checks before it is written.
        for (;;) {
            la_ssize_t count = archive_read_data(archive.handle, buffer.data(), buffer.size());
            if (count < 0)
                return data_error(archive.handle);
            if (count == 0)
                break;
            written += static_cast<std::uint64_t>(count);
            if (written > entry.size)
                return invalid("the central directory does not match the entries");
            // Tested after every block, with the real output against the declared compressed size,
            // so a badly inflated entry stops early instead of at its end.
            if (packs_too_tight(written, entry.compressed, limits))
                return packed_too_tight(limits);
            written_total += static_cast<std::uint64_t>(count);
            if (written_total > limits.max_total_size)
                return unsupported(
                    fmt::format("the archive expands to more than {} bytes", limits.max_total_size));
            TRY(write_all(file.get(), buffer.data(), static_cast<std::size_t>(count)));
        }
    }
    return core::success();
}

} // namespace zorva::skills
