#include "driver/cluster_bitmap.h"
#include "testing/counting_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "driver/extent_map.h"

namespace zv::drv {
namespace {

class BitmapTest : public ::testing::Test {
  protected:
    void TearDown() override {
        map.release();
        homes.free_all();
        EXPECT_EQ(pool.outstanding(), 0u) << "pool memory leaked";
    }
    // Loads `bytes` into `map`.
    void load(const std::vector<std::uint8_t>& bytes) {
        ASSERT_TRUE(map.allocate(pool, bytes.size()));
        for (std::size_t i = 0; i < bytes.size(); ++i) map.data()[i] = bytes[i];
    }
    // Bitmap of `clusters` clusters, all used except the given free runs.
    void load_free_runs(std::int64_t clusters, const std::vector<FreeRun>& runs) {
        ASSERT_TRUE(map.allocate(pool, static_cast<std::size_t>((clusters + 7) / 8)));
        map.set_range(0, map.size_bits());
        for (const FreeRun& r : runs) map.clear_range(r.start, r.count);
    }
    std::vector<std::uint8_t> bytes() const { return {map.data(), map.data() + map.size_bytes()}; }
    CountingPool pool;
    ClusterBitmap map;
    ExtentMap homes{pool};
};

TEST_F(BitmapTest, AllocateZeroesAndFailsCleanly) {
    EXPECT_EQ(map.size_bytes(), 0u);
    EXPECT_TRUE(map.test(0));  // empty: everything counts as used
    ASSERT_TRUE(map.allocate(pool, 64));
    EXPECT_EQ(map.size_bytes(), 64u);
    EXPECT_EQ(map.size_bits(), 512);
    EXPECT_EQ(bytes(), std::vector<std::uint8_t>(64, 0));
    EXPECT_EQ(pool.outstanding(kBitmapTag), 1u);

    pool.fail(0, 0, -1);
    EXPECT_FALSE(map.allocate(pool, 128));
    EXPECT_EQ(map.size_bytes(), 0u);
    EXPECT_EQ(map.data(), nullptr);
    EXPECT_EQ(pool.outstanding(), 0u);
}

TEST_F(BitmapTest, MoveTransfersOwnership) {
    ASSERT_TRUE(map.allocate(pool, 16));
    map.set_range(3, 1);
    ClusterBitmap other(std::move(map));
    EXPECT_EQ(map.size_bytes(), 0u);
    EXPECT_TRUE(other.test(3));
    ClusterBitmap third;
    ASSERT_TRUE(third.allocate(pool, 8));
    third = std::move(other);  // releases third's own bytes
    EXPECT_EQ(pool.outstanding(), 1u);
    EXPECT_TRUE(third.test(3));
    third.release();
    EXPECT_EQ(pool.outstanding(), 0u);
}

TEST_F(BitmapTest, TestUsesLsbFirstAndOutOfRangeIsUsed) {
    load({0x01, 0x80});
    EXPECT_TRUE(map.test(0));
    EXPECT_FALSE(map.test(1));
    EXPECT_FALSE(map.test(8));
    EXPECT_TRUE(map.test(15));
    EXPECT_TRUE(map.test(16));
    EXPECT_TRUE(map.test(-1));
}

TEST_F(BitmapTest, SetAndClearRangeTable) {
    struct Case {
        std::int64_t c, n;
        std::vector<std::uint8_t> after_set;
    };
    const Case cases[] = {
        {0, 1, {0x01, 0x00, 0x00, 0x00}},
        {3, 2, {0x18, 0x00, 0x00, 0x00}},
        {6, 4, {0xC0, 0x03, 0x00, 0x00}},
        {8, 16, {0x00, 0xFF, 0xFF, 0x00}},
        {5, 22, {0xE0, 0xFF, 0xFF, 0x07}},
        {28, 100, {0x00, 0x00, 0x00, 0xF0}},  // clipped at the end
        {-4, 6, {0x03, 0x00, 0x00, 0x00}},    // clipped at the start
        {0, 0, {0x00, 0x00, 0x00, 0x00}},
        {40, 3, {0x00, 0x00, 0x00, 0x00}},
        {0, INT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    ASSERT_TRUE(map.allocate(pool, 4));
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.c << "+" << k.n);
        map.clear_range(0, 32);
        map.set_range(k.c, k.n);
        EXPECT_EQ(bytes(), k.after_set);
        // Clearing the same range from all-set gives the complement.
        map.set_range(0, 32);
        map.clear_range(k.c, k.n);
        std::vector<std::uint8_t> inverse;
        for (std::uint8_t b : k.after_set) inverse.push_back(static_cast<std::uint8_t>(~b));
        EXPECT_EQ(bytes(), inverse);
    }
}

TEST_F(BitmapTest, AllClearTable) {
    load({0x00, 0x10, 0x00, 0x00, 0x80});  // clusters 12 and 39 set, 40 clusters
    struct Case {
        std::int64_t c, n;
        bool clear;
    };
    const Case cases[] = {
        {0, 12, true},   {0, 13, false}, {12, 1, false}, {13, 26, true},
        {13, 27, false}, {38, 1, true},  {39, 1, false}, {38, 3, false},  // runs past the end
        {40, 1, false},  {5, 0, true},   {-1, 2, false}, {20, INT64_MAX, false},
        {0, 40, false},  {1, 8, true},
    };
    for (const Case& k : cases) EXPECT_EQ(map.all_clear(k.c, k.n), k.clear) << k.c << "+" << k.n;
}

TEST_F(BitmapTest, UsageCountTable) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::int64_t used;
    };
    const Case cases[] = {
        {{0x00, 0x00}, 0},       {{0xFF, 0x00}, 8},        {{0xFF, 0xFF, 0xFF}, 24},
        {{0x01, 0x80, 0x7F}, 9}, {{0xAA, 0x55, 0xFE}, 15},
    };
    for (const Case& k : cases) {
        load(k.bytes);
        EXPECT_EQ(map.usage_count(), k.used);
        EXPECT_EQ(map.size_bits(), static_cast<std::int64_t>(k.bytes.size()) * 8);
    }
}

TEST_F(BitmapTest, SearchPrefersTheOpenRunAtTheEnd) {
    // Free runs of 3 and 5, then a final run of 2 ending the bitmap.
    load_free_runs(32, {{2, 3}, {10, 5}, {30, 2}});
    std::size_t hint = 0;
    auto run = search_free_run(map, hint, 8);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->start, 30);
    EXPECT_EQ(run->count, 2);
}

TEST_F(BitmapTest, SearchTable) {
    struct Case {
        const char* name;
        std::vector<FreeRun> free;
        std::int64_t want;
        std::optional<std::pair<std::int64_t, std::int64_t>> result;
    };
    const Case cases[] = {
        {"first run that fits", {{2, 3}, {10, 5}, {30, 2}}, 3, {{2, 3}}},
        {"stops once the run reaches want", {{2, 3}, {10, 5}}, 4, {{10, 4}}},
        {"longest earlier run when the end is used", {{2, 3}, {10, 5}, {20, 2}}, 8, {{10, 5}}},
        {"earlier of equal runs", {{2, 3}, {10, 3}}, 8, {{2, 3}}},
        {"run crossing zero bytes", {{6, 30}}, 20, {{6, 20}}},
        {"run ended by an 0xFF byte", {{4, 4}, {17, 2}}, 8, {{4, 4}}},
        {"nothing free", {}, 1, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        load_free_runs(40, k.free);
        std::size_t hint = 0;
        auto run = search_free_run(map, hint, k.want);
        ASSERT_EQ(run.has_value(), k.result.has_value());
        if (run) {
            EXPECT_EQ(run->start, k.result->first);
            EXPECT_EQ(run->count, k.result->second);
        }
    }
}

TEST_F(BitmapTest, HintMovesToFirstByteThatIsNotFull) {
    load({0xFF, 0xFF, 0x0F, 0xFF, 0x00});
    std::size_t hint = 0;
    auto run = search_free_run(map, hint, 4);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->start, 20);
    EXPECT_EQ(hint, 2u);

    // Starting past free clusters does not see them.
    hint = 3;
    run = search_free_run(map, hint, 2);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->start, 32);
    EXPECT_EQ(hint, 4u);

    hint = 5;  // at the end: no space, hint kept
    EXPECT_FALSE(search_free_run(map, hint, 1));
    EXPECT_EQ(hint, 5u);
}

TEST_F(BitmapTest, HintStaysWhenEveryByteIsFull) {
    load({0x0F, 0xFF, 0xFF});
    std::size_t hint = 1;
    EXPECT_FALSE(search_free_run(map, hint, 1));
    EXPECT_EQ(hint, 1u);
}

TEST_F(BitmapTest, CommitVariantSkipsHomes) {
    ASSERT_TRUE(map.allocate(pool, 4));  // 32 clusters, all free
    map.set_range(20, 1);
    ASSERT_NE(homes.insert(0, 4), nullptr);
    ASSERT_NE(homes.insert(6, 10), nullptr);  // homes [0,4) and [6,16)

    std::size_t hint = 0;
    auto plain = search_free_run(map, hint, 5);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->start, 0);

    hint = 0;
    auto commit = search_free_run(map, hint, 5, &homes);
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->start, 21);
    EXPECT_EQ(commit->count, 5);

    hint = 0;
    commit = search_free_run(map, hint, 2, &homes);  // the gap between the homes
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->start, 4);
    EXPECT_EQ(commit->count, 2);

    hint = 0;
    commit = search_free_run(map, hint, 20, &homes);  // open run at the end: 21..31
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->start, 21);
    EXPECT_EQ(commit->count, 11);
}

// A plain cluster-by-cluster rendering of the search, to check the byte-skipping one.
std::optional<FreeRun> reference_search(const std::vector<std::uint8_t>& b, std::size_t& hint,
                                        std::int64_t want, const std::vector<bool>& home) {
    if (hint >= b.size()) return std::nullopt;
    bool moved = false;
    FreeRun cur{0, 0}, best{0, 0};
    for (std::size_t i = hint; i < b.size(); ++i) {
        if (b[i] == 0xFF) {
            if (cur.count > best.count) best = cur;
            cur.count = 0;
            continue;
        }
        if (!moved) hint = i, moved = true;
        for (int j = 0; j < 8; ++j) {
            const std::int64_t c = static_cast<std::int64_t>(i) * 8 + j;
            if (((b[i] >> j) & 1) || home[c]) {
                if (cur.count > best.count) best = cur;
                cur.count = 0;
            } else {
                if (cur.count == 0) cur.start = c;
                if (++cur.count == want) return cur;
            }
        }
    }
    if (cur.count > 0) return cur;
    if (best.count > 0) return best;
    return std::nullopt;
}

TEST_F(BitmapTest, SearchMatchesClusterByClusterReference) {
    std::mt19937 rng(4711);
    constexpr std::size_t kBytes = 64;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> b(kBytes);
        for (auto& x : b) {
            const unsigned pick = rng() % 4;
            x = pick == 0 ? 0x00 : pick == 1 ? 0xFF : static_cast<std::uint8_t>(rng());
        }
        load(b);
        homes.free_all();
        std::vector<bool> home(kBytes * 8, false);
        for (std::int64_t c = static_cast<std::int64_t>(rng() % 20); c < 480;
             c += 1 + static_cast<std::int64_t>(rng() % 40)) {
            const std::int64_t n = 1 + static_cast<std::int64_t>(rng() % 12);
            ASSERT_NE(homes.insert(c, n), nullptr);
            for (std::int64_t k = 0; k < n; ++k) home[c + k] = true;
            c += n;
        }
        const std::vector<bool> no_home(kBytes * 8, false);
        const std::int64_t want = 1 + static_cast<std::int64_t>(rng() % 24);
        const std::size_t start_hint = rng() % (kBytes + 1);
        for (bool commit : {false, true}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " commit " << commit);
            std::size_t h1 = start_hint, h2 = start_hint;
            auto got = search_free_run(map, h1, want, commit ? &homes : nullptr);
            auto exp = reference_search(b, h2, want, commit ? home : no_home);
            ASSERT_EQ(got.has_value(), exp.has_value());
            if (got) {
                EXPECT_EQ(got->start, exp->start);
                EXPECT_EQ(got->count, exp->count);
            }
            EXPECT_EQ(h1, h2);
        }
    }
}

}  // namespace
}  // namespace zv::drv
