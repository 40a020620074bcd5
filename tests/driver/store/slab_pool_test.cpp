#include "driver/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "driver/extent_map.h"
#include "testing/counting_pool.h"

namespace zv::drv {
namespace {

constexpr std::uint32_t kTag = pool_tag('t', 'e', 's', 't');
constexpr std::uint32_t kOther = pool_tag('o', 't', 'h', 'r');

std::uintptr_t page_of(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) / SlabPool::kBlockBytes;
}

TEST(SlabPool, RecordsGoNearTheirNeighbourUntilItsBlockIsFull) {
    SlabPool pool(48, kTag);
    const std::size_t per_block = pool.records_per_block();
    ASSERT_EQ(per_block, (SlabPool::kBlockBytes - 32) / 48);
    std::vector<void*> records;
    std::set<void*> seen;
    void* first = pool.allocate(48, kTag);
    ASSERT_NE(first, nullptr);
    records.push_back(first);
    // Fill the neighbour's block, then one more: it must go to another block.
    for (std::size_t i = 1; i <= per_block; ++i) {
        void* r = pool.allocate_near(48, kTag, first);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r) % 16, 0u);
        EXPECT_EQ(page_of(r) == page_of(first), i < per_block) << i;
        records.push_back(r);
    }
    for (void* r : records) EXPECT_TRUE(seen.insert(r).second) << "handed out twice";
    // Records are whole: writing every byte of each disturbs no other.
    for (std::size_t i = 0; i < records.size(); ++i) std::memset(records[i], int(i), 48);
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char*>(records[i])[47], static_cast<unsigned char>(i));
    EXPECT_EQ(pool.records(), records.size());

    // A freed slot in the neighbour's block is used again for the next record near it.
    pool.release(records[5], kTag);
    EXPECT_EQ(pool.allocate_near(48, kTag, first), records[5]);
    for (void* r : records) pool.release(r, kTag);
    EXPECT_EQ(pool.records(), 0u);
    EXPECT_EQ(pool.chunks(), 0u) << "an empty chunk goes back to the heap";
}

TEST(SlabPool, OtherTagsUseTheHeapAndTheRecordTagServesOneSizeOnly) {
    struct Case {
        const char* name;
        std::size_t bytes;
        std::uint32_t tag;
        bool served;
        bool slab;
    };
    const Case cases[] = {
        {"record", 48, kTag, true, true},
        {"other tag, record size", 48, kOther, true, false},
        {"other tag, large", 1 << 20, kOther, true, false},
        {"record tag, other size", 64, kTag, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SlabPool pool(48, kTag);
        void* p = pool.allocate(k.bytes, k.tag);
        EXPECT_EQ(p != nullptr, k.served);
        EXPECT_EQ(pool.chunks(), k.slab ? 1u : 0u);
        if (p) {
            std::memset(p, 0xA5, k.bytes);
            pool.release(p, k.tag);
        }
        EXPECT_EQ(pool.chunks(), 0u);
    }
    // Sizes that cannot be cut into aligned records stay on the heap, with any tag.
    for (std::size_t odd : {std::size_t(40), std::size_t(4096)}) {
        SlabPool pool(odd, kTag);
        EXPECT_EQ(pool.records_per_block(), 0u) << odd;
        void* p = pool.allocate(odd, kTag);
        ASSERT_NE(p, nullptr);
        pool.release(p, kTag);
        EXPECT_EQ(pool.chunks(), 0u);
    }
}

// The extent map on the pool a volume host uses: a large map built in random order and
// released again, every Extent in a place of its own and nothing left behind.
TEST(SlabPool, ExtentMapOnThePoolStaysWholeAndGivesEverythingBack) {
    SlabPool pool(ExtentIndex::kNodeBytes, kExtentIndexTag);
    ExtentMap map(pool);
    constexpr std::int64_t kCount = 100000;  // nodes for more than one chunk
    std::vector<std::int64_t> order(kCount);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (std::int64_t i : order) ASSERT_NE(map.insert(i * 2, 1), nullptr);
    EXPECT_EQ(pool.records(), map.index().nodes());
    EXPECT_GT(pool.chunks(), 1u);
    // Every node is where the map says; none overlaps another.
    std::set<const Extent*> nodes;
    for (std::int64_t i = 0; i < kCount; ++i) {
        const Extent* e = map.find(i * 2);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->start, i * 2);
        nodes.insert(e);
    }
    EXPECT_EQ(nodes.size(), std::size_t(kCount));
    for (auto it = std::next(nodes.begin()); it != nodes.end(); ++it)
        ASSERT_GE(reinterpret_cast<std::uintptr_t>(*it) -
                      reinterpret_cast<std::uintptr_t>(*std::prev(it)),
                  sizeof(Extent));
    // Memory stays near the records' own size: no block is left mostly empty.
    EXPECT_LE(pool.chunks() * SlabPool::kChunkBytes,
              pool.records() * ExtentIndex::kNodeBytes * 2 + SlabPool::kChunkBytes);
    map.free_all();
    EXPECT_EQ(pool.records(), 0u);
    EXPECT_EQ(pool.chunks(), 0u);
    // And the pool serves the next map as well.
    for (std::int64_t i = 0; i < 1000; ++i) ASSERT_NE(map.insert(i * 2, 1), nullptr);
    EXPECT_EQ(pool.records(), map.index().nodes());
}

// The owner of one pool allocation: it goes back, with its tag, once and only once.
TEST(PoolBuffer, GoesBackToItsPoolOnceWhereverItWasMoved) {
    CountingPool pool;
    {
        PoolBuffer a = PoolBuffer::allocate(pool, 4096, kTag);
        ASSERT_TRUE(a);
        EXPECT_EQ(a.size(), 4096u);
        std::memset(a.data(), 0x5A, a.size());
        EXPECT_EQ(pool.outstanding(kTag), 1u);
        PoolBuffer b = std::move(a);
        EXPECT_FALSE(a);
        EXPECT_EQ(a.data(), nullptr);
        EXPECT_EQ(a.size(), 0u);
        ASSERT_TRUE(b);
        EXPECT_EQ(b.data()[4095], 0x5A);
        PoolBuffer c = PoolBuffer::allocate(pool, 16, kOther);
        c = std::move(b);  // c's own bytes go back first
        EXPECT_EQ(pool.outstanding(kOther), 0u);
        EXPECT_EQ(pool.outstanding(kTag), 1u);
        PoolBuffer& same = c;  // a self-move through another name keeps the bytes
        c = std::move(same);
        EXPECT_EQ(c.size(), 4096u);
        c.reset();
        EXPECT_FALSE(c);
        EXPECT_EQ(pool.outstanding(kTag), 0u);
        c.reset();  // nothing left to give back
    }
    EXPECT_EQ(pool.outstanding(), 0u);
    EXPECT_EQ(pool.tag_mismatches(), 0u);
}

TEST(PoolBuffer, AFailedAllocationIsEmpty) {
    CountingPool pool;
    pool.fail(kTag, 0, 1);
    PoolBuffer a = PoolBuffer::allocate(pool, 512, kTag);
    EXPECT_FALSE(a);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(pool.failures(), 1u);
    EXPECT_EQ(pool.outstanding(), 0u);
}

}  // namespace
}  // namespace zv::drv
