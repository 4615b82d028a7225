#include "config/byte_ranges.h"

#include <gtest/gtest.h>

#include "support/range_headers.h"

namespace zorva::config {

// Readable plans in failure messages.
void PrintTo(const RangePlan& plan, std::ostream* out)
{
    *out << "kind " << static_cast<int>(plan.kind) << ":";
    for (const auto& part : plan.parts)
        *out << " " << part.first << "-" << part.last;
}

namespace {

TEST(ByteRanges, PlanMergesCapsAndRefusesAbuse)
{
    using Kind = RangePlan::Kind;
    std::string many_whole = "bytes=0-";
    for (int i = 0; i < 8000; ++i)
        many_whole += ",0-";
    std::vector<ByteRange> thirty_two;
    for (std::uint64_t i = 0; i < 32; ++i)
        thirty_two.push_back({ 2 * i, 2 * i });
    struct Case {
        std::string header;
        std::uint64_t length;
        RangePlan plan;
    };
    const Case cases[] = {
        { "bytes=0-9", 100, { Kind::Parts, { { 0, 9 } } } },
        { "bytes=0-", 2'000'000, { Kind::Parts, { { 0, 1'023'999 } } } },
        // Overlapping and adjacent parts merge; the answer is in ascending order.
        { "bytes=10-19,0-4,5-9", 100, { Kind::Parts, { { 0, 19 } } } },
        { "bytes=0-9,5-14", 100, { Kind::Parts, { { 0, 14 } } } },
        { "bytes=50-59,0-9", 100, { Kind::Parts, { { 0, 9 }, { 50, 59 } } } },
        { "bytes=0-9,11-19", 100, { Kind::Parts, { { 0, 9 }, { 11, 19 } } } },
        { "bytes=-10,90-99", 100, { Kind::Parts, { { 90, 99 } } } },
        // A merged part longer than one range may be is cut like a single range.
        { "bytes=0-999999,1000000-1999999", 3'000'000, { Kind::Parts, { { 0, 1'023'999 } } } },
        // Parts that together ask for more than the file holds: the file once.
        { "bytes=0-,0-", 1'000'000, { Kind::Whole, {} } },
        { many_whole, 1'000'000, { Kind::Whole, {} } },
        { "bytes=0-59,40-99", 100, { Kind::Whole, {} } },
        { "bytes=0-49,50-99", 100, { Kind::Parts, { { 0, 99 } } } },
        // Unsatisfiable parts do not count towards the total.
        { "bytes=0-99,500-600", 100, { Kind::Parts, { { 0, 99 } } } },
        // More parts than an answer carries, even after merging.
        { spaced_single_bytes(32), 1000, { Kind::Parts, thirty_two } },
        { spaced_single_bytes(33), 1000, { Kind::Unsatisfiable, {} } },
        { spaced_single_bytes(8000), 1'000'000, { Kind::Unsatisfiable, {} } },
        { "bytes=500-", 100, { Kind::Unsatisfiable, {} } },
        { "bytes=0-1,x", 100, { Kind::Unsatisfiable, {} } },
        { "bytes=0-1", 0, { Kind::Unsatisfiable, {} } },
        // Parts that cannot be met are dropped; none left is 416.
        { "bytes=0-1,50-60", 10, { Kind::Parts, { { 0, 1 } } } },
        { "bytes=-0", 10, { Kind::Unsatisfiable, {} } },
        { "bytes=", 10, { Kind::Unsatisfiable, {} } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.substr(0, 60));
        EXPECT_EQ(plan_byte_ranges(c.header, c.length), c.plan);
    }
}

} // namespace
} // namespace zorva::config
