/*
 * Finds headers by name and hands out an answer's body from memory or from an open file. A
 * FileBody is laid out once, on construction, when the start of each part in the body is recorded;
 * a read then finds the part that holds its position and copies text or reads the file from there.
 * A read stops at the end of its part, so a caller gets the whole body by asking again from the
 * advanced position until the result is 0.
 */
#include "config/scheme_types.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "config/url.h"

namespace zorva::config {

namespace {
template <typename Headers>
const std::pair<std::string, std::string>* find_header(const Headers& headers, std::string_view name)
{
    for (const auto& header : headers) {
        if (equals_ignoring_ascii_case(header.first, name))
            return &header;
    }
    return nullptr;
}
}

std::string_view SchemeRequest::header(std::string_view name) const
{
    const auto* found = find_header(headers, name);
    return found ? std::string_view(found->second) : std::string_view();
}

// The view points into the stored header and lasts only as long as that string is unchanged. An
// absent header and an empty value look alike here; has_header tells them apart.
std::string_view SchemeResponse::header(std::string_view name) const
{
    const auto* found = find_header(headers, name);
    return found ? std::string_view(found->second) : std::string_view();
}

FileBody::FileBody(core::FileDescriptor file, std::vector<Part> parts)
    : m_file(std::move(file))
    , m_parts(std::move(parts))
{
    // Parts of 10, 100 and 5 bytes get the starts 0, 10 and 110, and the size 115.
    for (const auto& part : m_parts) {
        m_starts.push_back(m_size);
        m_size += std::holds_alternative<std::string>(part) ? std::get<std::string>(part).size()
                                                            : std::get<Span>(part).length;
    }
}

std::int64_t FileBody::read(std::uint64_t position, char* out, std::size_t count) const
{
    // A body without parts has size 0 and ends here, so the search below has a first start of 0 to
    // find and its index cannot go below zero.
    if (position >= m_size || count == 0)
        return 0;
    // The part holding `position`: the last one that starts at or before it.
    auto index = static_cast<std::size_t>(
        std::upper_bound(m_starts.begin(), m_starts.end(), position) - m_starts.begin() - 1);
    // With starts 0, 10 and 110, position 50 is 40 bytes into part 1. An empty part shares its
    // start with the next, and the search picks the later one, so at least one byte is left to
    // read.
    std::uint64_t within = position - m_starts[index];
    const Part& part = m_parts[index];
    if (const auto* text = std::get_if<std::string>(&part)) {
        std::size_t copied = std::min<std::size_t>(count, text->size() - within);
        std::copy_n(text->data() + within, copied, out);
        return static_cast<std::int64_t>(copied);
    }
    const Span& span = std::get<Span>(part);
    std::size_t wanted = std::min<std::uint64_t>(count, span.length - within);
    while (true) {
        // pread takes its offset as an argument and leaves the descriptor's own alone, so
        // overlapping reads do not disturb each other.
        ssize_t got = ::pread(m_file.get(), out, wanted, static_cast<off_t>(span.offset + within));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -errno;
        // The file is shorter than when the answer was planned: its length is already promised.
        if (got == 0)
            return -EIO;
        return got;
    }
}

std::string_view SchemeResponse::body_bytes() const
{
    if (const auto* own = std::get_if<std::string>(&body))
        return *own;
    if (const auto* kept = std::get_if<std::shared_ptr<const std::string>>(&body))
        return *kept ? std::string_view(**kept) : std::string_view();
    return {};
}

const FileBody* SchemeResponse::file_body() const
{
    const auto* file = std::get_if<std::shared_ptr<const FileBody>>(&body);
    return file ? file->get() : nullptr;
}

bool SchemeResponse::has_header(std::string_view name) const
{
    return find_header(headers, name) != nullptr;
}

} // namespace zorva::config
