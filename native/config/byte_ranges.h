#pragma once

// HTTP byte ranges ("range" headers): their parse, the plan of what an answer holds, and the
// answer's head and parts, single or multipart.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/scheme_types.h"

namespace zorva::config {

// The largest part of a file that one range answers.
inline constexpr std::uint64_t max_range_length = 1'024'000;
// The most parts one answer carries once overlapping and adjacent ranges are merged. A media element
// asks for one range; a few dozen leave room for any reader while bounding the multipart answer.
inline constexpr std::size_t max_range_count = 32;

struct ByteRange {
    std::uint64_t first;
    std::uint64_t last; // inclusive
    bool operator==(const ByteRange&) const = default;
};

// What a "range" header gets: the whole file, some parts of it, or 416.
struct RangePlan {
    enum class Kind { Whole, Parts, Unsatisfiable };
    Kind kind = Kind::Unsatisfiable;
    std::vector<ByteRange> parts; // Parts: ascending, disjoint, not adjacent, each cut to max_range_length
    bool operator==(const RangePlan&) const = default;
};

// Merges overlapping and adjacent ranges. Ranges that together ask for more than the file holds
// get the whole file; more than max_range_count parts after merging, or none that can be met, get
// 416.
RangePlan plan_byte_ranges(std::string_view header, std::uint64_t length);

// The answer to a "range" header over a body of `length` bytes of type `mime`: 206 with one part
// and its Content-Range, 206 multipart/byteranges for several, or 416; nullopt when the whole body
// is due (no header, or ranges that together ask for more than the body holds). Every answer
// carries `headers` first. Its body is left empty: `parts` says what it is made of, as texts and
// spans of the whole body.
struct PartialAnswer {
    SchemeResponse head;
    std::vector<FileBody::Part> parts;
};
std::optional<PartialAnswer> plan_range_response(std::string_view range_header, std::uint64_t length,
    std::string_view mime, const std::vector<std::pair<std::string, std::string>>& headers);

// A whole 200 answer cut to the request's "range" header by the rules above; any other answer,
// and a request without the header, as it is.
SchemeResponse cut_to_range(const SchemeRequest& request, SchemeResponse whole);

} // namespace zorva::config
