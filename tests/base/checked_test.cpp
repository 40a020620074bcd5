#include "base/checked.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace zv {
namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinI64 = std::numeric_limits<std::int64_t>::min();

// Usable where the driver checks constants at compile time.
static_assert(checked_add<std::uint32_t>(0xFFFFFFFE, 1) == 0xFFFFFFFFu);
static_assert(!checked_add<std::uint32_t>(0xFFFFFFFF, 1));

TEST(Checked, UnsignedEdges) {
    const struct {
        std::uint64_t a, b;
        std::optional<std::uint64_t> sum, product;
    } cases[] = {
        {0, 0, 0, 0},
        {kMax64, 0, kMax64, 0},
        {kMax64, 1, std::nullopt, kMax64},
        {kMax64 - 1, 1, kMax64, kMax64 - 1},
        {1ull << 32, 1ull << 32, 1ull << 33, std::nullopt},
        {(1ull << 32) - 1, (1ull << 32) + 1, (1ull << 33), kMax64},
        // A volume's total sectors times a sector size: the size of an unreal disk.
        {0x0080000000000000, 512, 0x0080000000000200, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checked_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(checked_add(c.b, c.a), c.sum) << c.b << " + " << c.a;
        EXPECT_EQ(checked_mul(c.a, c.b), c.product) << c.a << " * " << c.b;
        EXPECT_EQ(checked_mul(c.b, c.a), c.product) << c.b << " * " << c.a;
    }
    EXPECT_EQ(checked_sub<std::uint64_t>(5, 5), 0u);
    EXPECT_FALSE(checked_sub<std::uint64_t>(5, 6));
}

TEST(Checked, SignedEdges) {
    // A run list's cluster: the previous one plus a signed delta, never below or past the width.
    const struct {
        std::int64_t a, b;
        std::optional<std::int64_t> sum;
    } cases[] = {
        {kMaxI64, 0, kMaxI64},
        {kMaxI64, 1, std::nullopt},
        {kMinI64, -1, std::nullopt},
        {kMinI64, kMaxI64, -1},
        {100, -100, 0},
        {-5, -6, -11},
    };
    for (const auto& c : cases) EXPECT_EQ(checked_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_FALSE(checked_mul<std::int64_t>(kMinI64, -1));
    EXPECT_EQ(checked_mul<std::int64_t>(-3, 4), -12);
    EXPECT_FALSE(checked_sub<std::int64_t>(kMinI64, 1));
}

TEST(Checked, FitsComparesValuesNotBits) {
    EXPECT_TRUE(fits<std::int64_t>(std::uint64_t(kMaxI64)));
    EXPECT_FALSE(fits<std::int64_t>(std::uint64_t(kMaxI64) + 1));
    EXPECT_FALSE(fits<std::uint32_t>(-1));
    EXPECT_TRUE(fits<std::uint32_t>(std::uint64_t(0xFFFFFFFF)));
    EXPECT_FALSE(fits<std::uint32_t>(std::uint64_t(0x100000000)));
    EXPECT_FALSE(fits<std::uint8_t>(256));
}

TEST(Checked, RangeWithinNeverWraps) {
    const struct {
        std::uint64_t offset, length, size;
        bool inside;
    } cases[] = {
        {0, 0, 0, true},
        {0, 512, 512, true},
        {512, 0, 512, true},   // empty, at the end
        {513, 0, 512, false},  // empty, past the end
        {0, 513, 512, false},
        {256, 257, 512, false},
        {1, kMax64, kMax64, false},  // offset + length wraps to 0
        {kMax64, 1, kMax64, false},
        {kMax64, 0, kMax64, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(range_within(c.offset, c.length, c.size), c.inside)
            << c.offset << "+" << c.length << " in " << c.size;
}

}  // namespace
}  // namespace zv
