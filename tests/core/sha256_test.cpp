/*
 * Compares the hexadecimal SHA-256 text of three short inputs, the empty one among them, with
 * fixed lower-case digests.
 */
#include "core/sha256.h"

#include <gtest/gtest.h>

namespace zorva::core {
namespace {

TEST(Sha256, MatchesKnownDigests)
{
    struct Case {
        std::string_view input;
        std::string_view digest;
    };
    // The zero byte is given with its length, because a view made from the bare literal would stop
    // before it.
    const Case cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { std::string_view("\0", 1), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(sha256_hex(c.input), c.digest);
    }
}

} // namespace
} // namespace zorva::core
