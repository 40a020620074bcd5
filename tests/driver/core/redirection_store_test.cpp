#include "driver/redirection_store.h"
#include "testing/counting_pool.h"

#include <gtest/gtest.h>

#include "driver/kernel_env.h"

#include <vector>

namespace zv::drv {
namespace {

// A store of 64 clusters of 8 sectors.
struct StoreFixture : ::testing::Test {
    StoreFixture() : store(pool) {
        store.sectors_per_cluster = 8;
        EXPECT_TRUE(store.free_map.allocate(pool, 8));
        EXPECT_TRUE(store.target_map.allocate(pool, 8));
    }
    ~StoreFixture() override {
        store.clear();
        EXPECT_EQ(pool.outstanding(), 0u);
    }
    void used(std::int64_t c, std::int64_t n) { store.free_map.set_range(c, n); }

    CountingPool pool;
    RedirectionStore store;
};

TEST_F(StoreFixture, WriteToFreeClustersLandsInPlaceAndStaysThere) {
    Piece p = store.map(true, 16, 32);  // clusters 2..3, free
    EXPECT_EQ(p.status, STATUS_SUCCESS);
    EXPECT_EQ(p.disk_sector, 16);
    EXPECT_EQ(p.sectors, 16);
    ASSERT_NE(store.extents.find(2), nullptr);
    EXPECT_EQ(store.extents.find(2)->target, 2);
    EXPECT_TRUE(store.target_map.test(2) && store.target_map.test(3));
    EXPECT_TRUE(store.free_map.test(3));

    Piece again = store.map(true, 16, 24);
    EXPECT_EQ(again.disk_sector, 16);
    EXPECT_EQ(store.extents.size(), 1u);
}

TEST_F(StoreFixture, ConsecutiveWritesGrowOneExtent) {
    used(8, 8);  // clusters 8..15 in use: the writes go elsewhere
    Piece a = store.map(true, 8 * 8, 12 * 8);
    ASSERT_EQ(a.status, STATUS_SUCCESS);
    EXPECT_EQ(a.disk_sector, 0);  // first free run from the hint
    Piece b = store.map(true, 12 * 8, 16 * 8);
    ASSERT_EQ(b.status, STATUS_SUCCESS);
    EXPECT_EQ(b.disk_sector, 4 * 8);
    ASSERT_EQ(store.extents.size(), 1u);
    const Extent* e = store.extents.find(8);
    EXPECT_EQ(e->start, 8);
    EXPECT_EQ(e->count, 8);
    EXPECT_EQ(e->target, 0);
}

TEST_F(StoreFixture, PiecesEndAtExtentBoundaries) {
    used(0, 32);
    ASSERT_EQ(store.map(true, 10 * 8, 11 * 8).status, STATUS_SUCCESS);  // cluster 10 -> 32
    // A read of clusters 8..12 comes in three pieces: own place, the Extent, own place.
    Piece r1 = store.map(false, 8 * 8 + 3, 13 * 8);
    EXPECT_EQ(r1.disk_sector, 8 * 8 + 3);
    EXPECT_EQ(r1.sectors, 2 * 8 - 3);
    Piece r2 = store.map(false, 10 * 8, 13 * 8);
    EXPECT_EQ(r2.disk_sector, 32 * 8);
    EXPECT_EQ(r2.sectors, 8);
    Piece r3 = store.map(false, 11 * 8, 13 * 8);
    EXPECT_EQ(r3.disk_sector, 11 * 8);
    EXPECT_EQ(r3.sectors, 16);
    EXPECT_FALSE(r1.head_partial || r1.tail_partial);  // reads never place anything
}

TEST_F(StoreFixture, PartialClustersAreFlagged) {
    used(0, 8);
    Piece p = store.map(true, 8 * 1 + 3, 8 * 1 + 4);  // one sector inside cluster 1
    ASSERT_EQ(p.status, STATUS_SUCCESS);
    EXPECT_TRUE(p.head_partial);
    EXPECT_TRUE(p.tail_partial);
    EXPECT_EQ(p.disk_sector, 8 * 8 + 3);
    // The same cluster again: already placed, so nothing partial is fresh.
    Piece q = store.map(true, 8 * 1 + 5, 8 * 1 + 6);
    EXPECT_FALSE(q.head_partial || q.tail_partial);
}

TEST_F(StoreFixture, ShortFreeRunCutsThePieceAtTheClusterBoundary) {
    used(0, 64);
    store.free_map.clear_range(40, 2);            // only a run of 2 left
    Piece p = store.map(true, 8 * 4 + 2, 8 * 8);  // clusters 4..7 wanted
    ASSERT_EQ(p.status, STATUS_SUCCESS);
    EXPECT_EQ(p.disk_sector, 40 * 8 + 2);
    EXPECT_EQ(p.sectors, 2 * 8 - 2);
    EXPECT_TRUE(p.head_partial);
    EXPECT_FALSE(p.tail_partial);
    Piece rest = store.map(true, 8 * 6, 8 * 8);
    EXPECT_EQ(rest.status, STATUS_DISK_FULL);
    EXPECT_EQ(store.extents.size(), 1u);
}

TEST_F(StoreFixture, AFailedMapNodeLeavesTheBitmapsAlone) {
    pool.fail(kExtentIndexTag, 0, 1);
    Piece p = store.map(true, 0, 8);
    EXPECT_EQ(p.status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_FALSE(store.free_map.test(0));
    EXPECT_FALSE(store.target_map.test(0));
    EXPECT_EQ(store.map(true, 0, 8).status, STATUS_SUCCESS);
}

TEST_F(StoreFixture, MappedSectorAndUsage) {
    used(0, 4);
    ASSERT_EQ(store.map(true, 0, 8).status, STATUS_SUCCESS);  // cluster 0 -> 4
    EXPECT_EQ(store.mapped_sector(5), 4 * 8 + 5);
    EXPECT_FALSE(store.mapped_sector(8).has_value());
    EXPECT_EQ(store.used_clusters(), 5);
    EXPECT_EQ(store.size_clusters(), 64);
}

// The loader's: the map a cut commit's journal gives back, and the journal's body kept.
TEST_F(StoreFixture, RestoreMakesTheJournalsMapAndMarksThePlaces) {
    const JournalMove moves[] = {{2, 3, 40}, {10, 1, 10}, {20, 2, 50}};  // 10 is at home
    ASSERT_TRUE(store.restore(moves));
    ASSERT_EQ(store.extents.size(), 2u);
    ASSERT_NE(store.extents.find(3), nullptr);
    EXPECT_EQ(store.extents.find(3)->target, 40);
    EXPECT_EQ(store.extents.find(10), nullptr);
    EXPECT_EQ(store.mapped_sector(21 * 8 + 1), 51 * 8 + 1);
    for (std::int64_t c : {40, 41, 42, 50, 51})
        EXPECT_TRUE(store.free_map.test(c) && store.target_map.test(c)) << c;
    EXPECT_FALSE(store.free_map.test(10));
    EXPECT_EQ(store.used_clusters(), 5);

    store.reserve(56, 4);
    EXPECT_EQ(store.used_clusters(), 9);
    EXPECT_EQ(store.target_map.usage_count(), 5);

    store.clear_extents();
    EXPECT_TRUE(store.extents.empty());
    EXPECT_EQ(store.used_clusters(), 9);  // the bitmaps stay
}

TEST_F(StoreFixture, ARestoreThePoolFailsLeavesNoExtent) {
    // Enough moves that the map needs a second node.
    std::vector<JournalMove> moves;
    for (std::int64_t c = 0; c <= std::int64_t(ExtentIndex::kLeafExtents); ++c)
        moves.push_back({c, 1, c + 32});
    ASSERT_LT(moves.size(), 32u);
    pool.fail(kExtentIndexTag, 1, 1);
    EXPECT_FALSE(store.restore(moves));
    EXPECT_EQ(pool.failures(), 1u);
    EXPECT_TRUE(store.extents.empty());
}

}  // namespace
}  // namespace zv::drv
