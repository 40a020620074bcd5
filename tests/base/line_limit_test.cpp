#include "base/line_limit.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

using std::chrono::seconds;

TEST(LineLimit, OneLinePerKindAndPeriodWithTheCountLeftOut) {
    LineLimit limit;
    EXPECT_EQ(limit.pass("a", seconds(100)), 0u);
    EXPECT_EQ(limit.pass("a", seconds(101)), std::nullopt);
    EXPECT_EQ(limit.pass("a", seconds(109)), std::nullopt);
    // Another kind has its own period.
    EXPECT_EQ(limit.pass("b", seconds(109)), 0u);
    EXPECT_EQ(limit.pass("a", seconds(110)), 2u);
    // The count starts again with each line.
    EXPECT_EQ(limit.pass("a", seconds(120)), 0u);
}

TEST(LineLimit, TheFirstLineIsDueAtAnyTime) {
    for (const auto start : {seconds(0), seconds(-5), seconds(1'800'000'000)}) {
        LineLimit limit(seconds(3));
        EXPECT_EQ(limit.pass("x", start), 0u);
        EXPECT_EQ(limit.pass("x", start + seconds(2)), std::nullopt);
        EXPECT_EQ(limit.pass("x", start + seconds(3)), 1u);
    }
}

}  // namespace
}  // namespace zv
