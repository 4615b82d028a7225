/*
 * Turns a Range header and a content length into the status, headers and body parts of a partial
 * answer. requested_ranges parses and clips, plan_byte_ranges merges and limits, and
 * plan_range_response writes the 206 or 416 around the result. Parts are either text or spans of
 * offset and length, so planning reads no file bytes. cut_to_range fills in the spans for a body
 * already in memory. When plan_range_response returns nullopt, the caller has to send the whole
 * content itself.
 */
#include "config/byte_ranges.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "config/security_policy.h"
#include "config/url.h"

namespace zorva::config {

namespace {

std::optional<std::uint64_t> parse_number(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so the end is compared as well: "
    // 12 " gives 12, while "1x", "+1" and a number too large for 64 bits give nullopt.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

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
        // One malformed item rejects the whole header: "bytes=0-4,x" gives nullopt, not the range
        // 0-4.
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
            // "-500" of a 200-byte file starts at 200 - 200 = 0 and so covers all of it. "-0", or
            // any suffix of an empty file, parses but adds no range.
            if (*suffix > 0 && length > 0)
                ranges.push_back({ length - std::min(*suffix, length), length - 1 });
        } else {
            auto first = parse_number(first_text);
            // An open end such as "5-" runs to the last byte. For an empty file 0 is used, since
            // length - 1 would wrap around.
            auto last = last_blank ? std::optional<std::uint64_t>(length ? length - 1 : 0)
                                   : parse_number(last_text);
            if (!first || !last || *last < *first)
                return std::nullopt;
            // A range that starts at or past the end is left out without failing the header. The
            // test also proves length is at least 1, so length - 1 cannot wrap: "90-200" of 100
            // bytes becomes 90-99.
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
    // `last` is inclusive, hence the - 1. The range keeps its start and loses what lies beyond
    // max_range_length bytes.
    range.last = std::min(range.last, range.first + max_range_length - 1);
    return range;
}
}

RangePlan plan_byte_ranges(std::string_view header, std::uint64_t length)
{
    auto ranges = requested_ranges(header, length);
    // A header that does not parse and one that leaves no range get the same answer.
    if (!ranges || ranges->empty())
        return { RangePlan::Kind::Unsatisfiable, {} };
    // Asking for more bytes than the file holds (the same bytes over and over) earns the file once.
    std::uint64_t asked = 0;
    for (const auto& range : *ranges) {
        // Counted before merging, so overlaps count in full: "0-99,0-99" of a 100-byte file asks
        // for 200 bytes and gets Whole. A single range is already clipped and cannot exceed the
        // length.
        asked += range.last - range.first + 1;
        if (ranges->size() > 1 && asked > length)
            return { RangePlan::Kind::Whole, {} };
    }
    // Once sorted by start, a range can touch only the last merged one, so a single pass is
    // enough.
    std::sort(ranges->begin(), ranges->end(),
        [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    std::vector<ByteRange> merged;
    for (const auto& range : *ranges) {
        // The + 1 also joins neighbours: 0-4 and 5-9 become 0-9. The larger end is kept because a
        // later range may lie inside the earlier one, as 2-3 does in 0-9.
        if (!merged.empty() && range.first <= merged.back().last + 1)
            merged.back().last = std::max(merged.back().last, range.last);
        else
            merged.push_back(range);
    }
    if (merged.size() > max_range_count)
        return { RangePlan::Kind::Unsatisfiable, {} };
    // Cut only after merging. The other way round, two long ranges that touch would be shortened
    // first and end up as separate parts with a gap between them.
    for (auto& range : merged)
        range = cut(range);
    return { RangePlan::Kind::Parts, std::move(merged) };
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
        // Both ends are inclusive: 0-499 becomes offset 0, length 500.
        return FileBody::Span { range.first, range.last - range.first + 1 };
    };
    // A single range is sent as bare bytes, described by the response's own headers. With several,
    // type and range move into a text head before each span.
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
        // Counted before part_head is moved away. Content-Length has to cover the heads, the spans
        // and the closing line, exactly as the parts will be sent.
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
    // Only a plain 200 is cut; an error answer keeps its status and body even when the request has
    // a Range header.
    if (whole.status != 200 || range_header.empty())
        return whole;
    // A view into `whole`, which must stay unchanged until the spans have been copied out of it.
    std::string_view body = whole.body_bytes();
    std::vector<std::pair<std::string, std::string>> headers;
    // Copied rather than moved, because `whole` may still be returned as it is. Type and length
    // are left out since plan_range_response adds its own to a 206, and keeping them would send
    // them twice.
    for (auto& header : whole.headers)
        if (!equals_ignoring_ascii_case(header.first, "Content-Type")
            && !equals_ignoring_ascii_case(header.first, "Content-Length"))
            headers.push_back(header);
    auto answer = plan_range_response(range_header, body.size(), whole.header("Content-Type"), headers);
    if (!answer)
        return whole;
    // The body is in memory already: a part is a copy of at most one range's length.
    SchemeResponse response = std::move(answer->head);
    std::string bytes;
    // The order of the parts is the order of the body: each text head must come directly before
    // its span.
    for (const auto& part : answer->parts) {
        if (const auto* text = std::get_if<std::string>(&part))
            bytes += *text;
        else
            bytes += body.substr(std::get<FileBody::Span>(part).offset, std::get<FileBody::Span>(part).length);
    }
    response.body = std::move(bytes);
    return response;
}

} // namespace zorva::config
