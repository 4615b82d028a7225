/*
 * Draws a hundred identifiers, matches each against the version 4 text form and requires them all
 * to differ.
 */
#include "core/uuid.h"

#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace zorva::core {
namespace {

TEST(UuidV4, IsLowerCaseVersionFourWithTheRfcVariant)
{
    static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string id = new_uuid_v4();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // The set drops duplicates, so one repeat would leave it short.
    EXPECT_EQ(seen.size(), 100u);
}

} // namespace
} // namespace zorva::core
