#include "config/asset_scheme.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

#include "config/mime.h"
#include "config/permissions.h"
#include "config/security_policy.h"
#include "config/url.h"
#include "core/io_error.h"

namespace zorva::config {

namespace {
constexpr std::size_t sniff_length = 8192;

bool has_parent_component(std::string_view path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "..")
            return true;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Reads `length` bytes at `offset`; fewer only at the end of the file. Returns an errno on failure.
int read_at(int descriptor, std::uint64_t offset, std::uint64_t length, std::string& out)
{
    out.resize(length);
    std::uint64_t done = 0;
    while (done < length) {
        ssize_t got
            = ::pread(descriptor, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        done += static_cast<std::uint64_t>(got);
    }
    out.resize(done);
    return 0;
}

std::optional<std::uint64_t> parse_number(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

SchemeResponse text_response(int status, std::string_view origin, std::string body)
{
    SchemeResponse response;
    response.status = status;
    response.headers
        = { { "Content-Type", "text/plain" }, { "Access-Control-Allow-Origin", std::string(origin) } };
    response.body = std::move(body);
    return response;
}
}

std::optional<std::string> asset_path_from_url(std::string_view url, const std::vector<std::string>& scope)
{
    url = url.substr(0, url.find_first_of("?#"));
    std::string_view path;
    if (auto parsed = parse_url(url); parsed && parsed->has_authority) {
        std::size_t authority = url.find("//") + 2;
        std::size_t slash = url.find('/', authority);
        path = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    } else {
        path = url;
    }
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    std::string decoded = percent_decode(path);
    if (decoded.empty() || decoded.front() != '/' || has_parent_component(decoded)
        || decoded.find('\0') != std::string::npos)
        return std::nullopt;
    bool admitted = false;
    for (const auto& pattern : scope)
        admitted = admitted || glob_matches(pattern, decoded);
    if (!admitted)
        return std::nullopt;
    return decoded;
}

namespace {
// The satisfiable ranges as asked, clipped to the file but not cut; nullopt when the header does
// not parse.
std::optional<std::vector<ByteRange>> requested_ranges(std::string_view header, std::uint64_t length)
{
    std::vector<ByteRange> ranges;
    while (!header.empty() && header.front() == ' ')
        header.remove_prefix(1);
    constexpr std::string_view unit = "bytes=";
    if (!header.starts_with(unit))
        return std::nullopt;
    header.remove_prefix(unit.size());
    while (true) {
        std::size_t comma = header.find(',');
        std::string_view spec = header.substr(0, comma);
        std::size_t dash = spec.find('-');
        if (dash == std::string_view::npos)
            return std::nullopt;
        std::string_view first_text = spec.substr(0, dash);
        std::string_view last_text = spec.substr(dash + 1);
        bool first_blank = first_text.find_first_not_of(" \t") == std::string_view::npos;
        bool last_blank = last_text.find_first_not_of(" \t") == std::string_view::npos;
        if (first_blank) {
            // "-n": the last n bytes.
            auto suffix = parse_number(last_text);
            if (!suffix)
                return std::nullopt;
            if (*suffix > 0 && length > 0)
                ranges.push_back({ length - std::min(*suffix, length), length - 1 });
        } else {
            auto first = parse_number(first_text);
            auto last = last_blank ? std::optional<std::uint64_t>(length ? length - 1 : 0)
                                   : parse_number(last_text);
            if (!first || !last || *last < *first)
                return std::nullopt;
            if (*first < length)
                ranges.push_back({ *first, std::min(*last, length - 1) });
        }
        if (comma == std::string_view::npos)
            break;
        header.remove_prefix(comma + 1);
    }
    return ranges;
}

ByteRange cut(ByteRange range)
{
    range.last = std::min(range.last, range.first + max_range_length - 1);
    return range;
}
}

std::vector<ByteRange> parse_byte_ranges(std::string_view header, std::uint64_t length)
{
    auto ranges = requested_ranges(header, length);
    if (!ranges)
        return {};
    for (auto& range : *ranges)
        range = cut(range);
    return std::move(*ranges);
}

RangePlan plan_byte_ranges(std::string_view header, std::uint64_t length)
{
    auto ranges = requested_ranges(header, length);
    if (!ranges || ranges->empty())
        return { RangePlan::Kind::Unsatisfiable, {} };
    // Asking for more bytes than the file holds (the same bytes over and over) earns the file once.
    std::uint64_t asked = 0;
    for (const auto& range : *ranges) {
        asked += range.last - range.first + 1;
        if (ranges->size() > 1 && asked > length)
            return { RangePlan::Kind::Whole, {} };
    }
    std::sort(ranges->begin(), ranges->end(),
        [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    std::vector<ByteRange> merged;
    for (const auto& range : *ranges) {
        if (!merged.empty() && range.first <= merged.back().last + 1)
            merged.back().last = std::max(merged.back().last, range.last);
        else
            merged.push_back(range);
    }
    if (merged.size() > max_range_count)
        return { RangePlan::Kind::Unsatisfiable, {} };
    for (auto& range : merged)
        range = cut(range);
    return { RangePlan::Kind::Parts, std::move(merged) };
}

SchemeResponse asset_protocol_handler(
    const SchemeRequest& request, std::string_view window_origin, const std::vector<std::string>& scope)
{
    auto path = asset_path_from_url(request.url, scope);
    if (!path) {
        SchemeResponse refused;
        refused.status = 403;
        refused.headers = { { "Access-Control-Allow-Origin", std::string(window_origin) } };
        return refused;
    }

    // Non-blocking, so that a named pipe cannot hold the main loop in open().
    core::FileDescriptor file(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        int code = errno;
        if (code == ENOENT || code == ENOTDIR)
            return text_response(404, window_origin, core::io_error_to_string(code));
        return text_response(500, window_origin, core::io_error_to_string(code));
    }
    struct stat status { };
    if (::fstat(file.get(), &status) != 0)
        return text_response(500, window_origin, core::io_error_to_string(errno));
    if (S_ISDIR(status.st_mode))
        return text_response(500, window_origin, core::io_error_to_string(EISDIR));
    auto length = static_cast<std::uint64_t>(status.st_size);

    std::string head;
    if (int code = read_at(file.get(), 0, std::min<std::uint64_t>(length, sniff_length), head))
        return text_response(500, window_origin, core::io_error_to_string(code));
    std::string mime(choose_mime(head, *path));

    std::vector<std::pair<std::string, std::string>> headers
        = { { "Access-Control-Allow-Origin", std::string(window_origin) } };
    std::optional<PartialAnswer> answer = plan_range_response(request.header("range"), length, mime, headers);
    if (!answer) {
        answer = PartialAnswer { {}, { FileBody::Span { 0, length } } };
        answer->head.headers = std::move(headers);
        answer->head.headers.emplace_back("Content-Type", mime);
        answer->head.headers.emplace_back("Content-Length", std::to_string(length));
    }
    // The file is read while the answer is sent, a buffer at a time, whatever the request.
    SchemeResponse response = std::move(answer->head);
    response.file_body = std::make_shared<const FileBody>(std::move(file), std::move(answer->parts));
    return response;
}

std::optional<PartialAnswer> plan_range_response(std::string_view range_header, std::uint64_t length,
    std::string_view mime, const std::vector<std::pair<std::string, std::string>>& headers)
{
    if (range_header.empty())
        return std::nullopt;
    RangePlan plan = plan_byte_ranges(range_header, length);
    if (plan.kind == RangePlan::Kind::Whole)
        return std::nullopt;

    PartialAnswer answer;
    SchemeResponse& response = answer.head;
    response.headers = headers;
    const auto& ranges = plan.parts;
    if (plan.kind == RangePlan::Kind::Unsatisfiable) {
        response.status = 416;
        response.headers.emplace_back("Content-Range", fmt::format("bytes */{}", length));
        return answer;
    }
    response.status = 206;
    response.headers.emplace_back("Accept-Ranges", "bytes");
    auto span = [](const ByteRange& range) {
        return FileBody::Span { range.first, range.last - range.first + 1 };
    };
    if (ranges.size() == 1) {
        const auto& range = ranges.front();
        answer.parts.emplace_back(span(range));
        response.headers.emplace_back("Content-Type", std::string(mime));
        response.headers.emplace_back(
            "Content-Range", fmt::format("bytes {}-{}/{}", range.first, range.last, length));
        response.headers.emplace_back("Content-Length", std::to_string(range.last - range.first + 1));
        return answer;
    }

    // A random boundary, so that no file can contain it by design.
    std::string boundary = fmt::format("zorva-{:016x}", random_nonce());
    std::uint64_t size = 0;
    for (const auto& range : ranges) {
        std::string part_head
            = fmt::format("\r\n--{}\r\nContent-Type: {}\r\nContent-Range: bytes {}-{}/{}\r\n\r\n", boundary,
                mime, range.first, range.last, length);
        size += part_head.size() + (range.last - range.first + 1);
        answer.parts.emplace_back(std::move(part_head));
        answer.parts.emplace_back(span(range));
    }
    std::string closing = fmt::format("\r\n--{}--\r\n", boundary);
    size += closing.size();
    answer.parts.emplace_back(std::move(closing));
    response.headers.emplace_back("Content-Type", fmt::format("multipart/byteranges; boundary={}", boundary));
    response.headers.emplace_back("Content-Length", std::to_string(size));
    return answer;
}

SchemeResponse cut_to_range(const SchemeRequest& request, SchemeResponse whole)
{
    std::string_view range_header = request.header("range");
    if (whole.status != 200 || range_header.empty())
        return whole;
    std::string_view body = whole.body_bytes();
    std::vector<std::pair<std::string, std::string>> headers;
    for (auto& header : whole.headers)
        if (!equals_ignoring_ascii_case(header.first, "Content-Type")
            && !equals_ignoring_ascii_case(header.first, "Content-Length"))
            headers.push_back(header);
    auto answer = plan_range_response(range_header, body.size(), whole.header("Content-Type"), headers);
    if (!answer)
        return whole;
    // The body is in memory already: a part is a copy of at most one range's length.
    SchemeResponse response = std::move(answer->head);
    for (const auto& part : answer->parts) {
        if (const auto* text = std::get_if<std::string>(&part))
            response.body += *text;
        else
            response.body
                += body.substr(std::get<FileBody::Span>(part).offset, std::get<FileBody::Span>(part).length);
    }
    return response;
}

} // namespace zorva::config
