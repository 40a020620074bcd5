#include "driver/extent_map.h"
#include "testing/counting_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "driver/bugcheck.h"

namespace zv::drv {
namespace {

struct BugCheckStop {
    std::uint32_t code;
    std::uintptr_t p1, p2, p3, p4;
};

void throwing_handler(std::uint32_t code, std::uintptr_t p1, std::uintptr_t p2, std::uintptr_t p3,
                      std::uintptr_t p4) {
    throw BugCheckStop{code, p1, p2, p3, p4};
}

// Checks the order along the index's leaves: ascending starts, no overlaps, every Extent
// once.
void check_order(const ExtentMap& map) {
    std::size_t extents = 0;
    std::int64_t end = INT64_MIN;
    map.for_each([&](const Extent& e) {
        ++extents;
        EXPECT_GE(e.count, 1);
        EXPECT_GE(e.start, end) << "order broken or overlap at " << e.start;
        end = e.start + e.count;
    });
    EXPECT_EQ(extents, map.size());
    EXPECT_EQ(map.empty(), extents == 0);
}

std::vector<std::int64_t> in_order(const ExtentMap& map) {
    std::vector<std::int64_t> out;
    map.for_each([&](const Extent& e) { out.push_back(e.start); });
    return out;
}

class ExtentMapTest : public ::testing::Test {
  protected:
    void SetUp() override { set_bug_check_handler(throwing_handler); }
    void TearDown() override {
        map.free_all();
        EXPECT_EQ(pool.outstanding(), 0u) << "extents leaked";
        set_bug_check_handler(nullptr);
    }
    Extent* add(std::int64_t start, std::int64_t count, std::int64_t target) {
        Extent* e = map.insert(start, count);
        EXPECT_NE(e, nullptr);
        if (e) e->target = target;
        return e;
    }
    CountingPool pool;
    ExtentMap map{pool};
};

TEST_F(ExtentMapTest, LookupsOnEmptyMapFindNothing) {
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.find(0), nullptr);
    EXPECT_EQ(map.ceiling(0), nullptr);
    EXPECT_EQ(map.floor(INT64_MAX), nullptr);
}

TEST_F(ExtentMapTest, InsertSetsFieldsAndTargetEqualsStart) {
    Extent* e = map.insert(100, 4);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->start, 100);
    EXPECT_EQ(e->count, 4);
    EXPECT_EQ(e->target, 100);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(pool.outstanding(kExtentIndexTag), 1u);  // the root, a leaf
    EXPECT_EQ(map.bytes_per_extent(), ExtentIndex::kNodeBytes);
}

TEST_F(ExtentMapTest, FindCeilingFloorTable) {
    // Extents [10,14) [20,21) [30,40) [41,42)
    add(30, 10, 500);
    add(10, 4, 100);
    add(41, 1, 600);
    add(20, 1, 200);
    struct Case {
        std::int64_t c, find, ceiling, floor;  // expected start, -1 for none
    };
    const Case cases[] = {
        {0, -1, 10, -1},  {9, -1, 10, -1},  {10, 10, 10, 10}, {13, 10, 10, 10},   {14, -1, 20, 10},
        {19, -1, 20, 10}, {20, 20, 20, 20}, {21, -1, 30, 20}, {30, 30, 30, 30},   {39, 30, 30, 30},
        {40, -1, 41, 30}, {41, 41, 41, 41}, {42, -1, -1, 41}, {1000, -1, -1, 41}, {-5, -1, 10, -1},
    };
    auto start_of = [](const Extent* e) { return e ? e->start : -1; };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.c);
        EXPECT_EQ(start_of(map.find(k.c)), k.find);
        EXPECT_EQ(start_of(map.ceiling(k.c)), k.ceiling);
        EXPECT_EQ(start_of(map.floor(k.c)), k.floor);
        // One walk gives the same answers: the neighbours only when nothing contains c.
        const ExtentNeighbours at = map.locate(k.c);
        EXPECT_EQ(start_of(at.containing), k.find);
        EXPECT_EQ(start_of(at.before), k.find >= 0 ? -1 : k.floor);
        EXPECT_EQ(start_of(at.after), k.find >= 0 ? -1 : k.ceiling);
    }
    EXPECT_EQ(map.find(35)->target, 500);
    check_order(map);
}

// Every lookup against a sorted reference of (start, count), over [lo, hi).
void expect_lookups_match(const ExtentMap& map, const std::map<std::int64_t, std::int64_t>& ref,
                          std::int64_t lo, std::int64_t hi) {
    for (std::int64_t c = lo; c < hi; ++c) {
        auto up = ref.upper_bound(c);
        std::int64_t fl = -1, ce = -1, fi = -1;
        if (up != ref.begin()) {
            auto prev = std::prev(up);
            fl = prev->first;
            if (c < prev->first + prev->second) fi = prev->first;
        }
        ce = fi >= 0 ? fi : (up == ref.end() ? -1 : up->first);
        const ExtentNeighbours at = map.locate(c);
        auto start_of = [](const Extent* e) { return e ? e->start : -1; };
        ASSERT_EQ(start_of(map.find(c)), fi) << c;
        ASSERT_EQ(start_of(map.ceiling(c)), ce) << c;
        ASSERT_EQ(start_of(map.floor(c)), fl) << c;
        ASSERT_EQ(start_of(at.containing), fi) << c;
        ASSERT_EQ(start_of(at.before), fi >= 0 ? -1 : fl) << c;
        ASSERT_EQ(start_of(at.after), fi >= 0 ? -1 : ce) << c;
    }
}

TEST_F(ExtentMapTest, RandomInsertsKeepTheOrderAgainstReference) {
    std::mt19937_64 rng(20261213);
    // Disjoint slots of 16 clusters, each holding one range of random length and offset,
    // inserted in random order.
    constexpr int kSlots = 4000;
    std::vector<int> order(kSlots);
    for (int i = 0; i < kSlots; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    std::map<std::int64_t, std::int64_t> ref;  // start -> count
    for (int n = 0; n < kSlots; ++n) {
        const std::int64_t slot = order[n] * 16;
        const std::int64_t off = static_cast<std::int64_t>(rng() % 8);
        const std::int64_t count = 1 + static_cast<std::int64_t>(rng() % (16 - off));
        Extent* e = map.insert(slot + off, count);
        ASSERT_NE(e, nullptr);
        e->target = (slot + off) * 7;
        ref[slot + off] = count;
        if (n % 500 == 0) check_order(map);
    }
    check_order(map);
    ASSERT_EQ(map.size(), ref.size());
    std::vector<std::int64_t> starts;
    for (auto& [s, c] : ref) starts.push_back(s);
    EXPECT_EQ(in_order(map), starts);
    // Extents moved by later inserts, within their leaf or into a new one, kept their fields.
    map.for_each([&](const Extent& e) {
        EXPECT_EQ(e.count, ref[e.start]) << e.start;
        EXPECT_EQ(e.target, e.start * 7) << e.start;
    });
    EXPECT_LE(map.index().height(), 4);  // nodes at least half full: 4000 / 10 / 15 / 15 < 2

    expect_lookups_match(map, ref, -3, kSlots * 16 + 3);
}

TEST_F(ExtentMapTest, AscendingAndDescendingInsertsStayBalanced) {
    for (std::int64_t i = 0; i < 1024; ++i) ASSERT_NE(map.insert(i * 2, 1), nullptr);
    for (std::int64_t i = 1; i <= 1023; ++i) ASSERT_NE(map.insert(-i * 2, 1), nullptr);
    check_order(map);
    EXPECT_EQ(in_order(map).front(), -2046);
    EXPECT_LE(map.index().height(), 4);
}

TEST_F(ExtentMapTest, PoolFailureReturnsNullAndLeavesTheMapIntact) {
    // A full leaf: the next insert needs two nodes (the leaf's other half and a root).
    for (std::int64_t i = ExtentIndex::kLeafExtents; i > 0; --i) add(i * 10, 5, i * 10 + 1000);
    const auto before = in_order(map);
    pool.fail(0, 0, -1);
    EXPECT_EQ(map.insert(25, 5), nullptr);
    EXPECT_EQ(pool.failures(), 1u);
    EXPECT_EQ(map.size(), std::size_t(ExtentIndex::kLeafExtents));
    EXPECT_EQ(in_order(map), before);
    EXPECT_EQ(map.find(25), nullptr);
    EXPECT_EQ(map.find(72)->target, 1070);
    check_order(map);
    pool.clear_failures();
    pool.fail(0, 1, 1);  // the root this time
    EXPECT_EQ(map.insert(25, 5), nullptr);
    EXPECT_EQ(pool.failures(), 2u);
    EXPECT_EQ(pool.outstanding(), 1u);  // the leaf taken first went back
    EXPECT_EQ(in_order(map), before);
    pool.clear_failures();
    EXPECT_NE(map.insert(25, 5), nullptr);
    EXPECT_EQ(map.find(72)->target, 1070);
    check_order(map);
}

TEST_F(ExtentMapTest, InsertInsideAnExtentStopsWith0x108) {
    add(10, 4, 100);
    Extent* mid = add(20, 10, 200);
    add(40, 1, 300);
    const std::size_t held = pool.outstanding();
    const std::int64_t inside[] = {20, 21, 29};
    for (std::int64_t s : inside) {
        SCOPED_TRACE(s);
        try {
            map.insert(s, 1);
            ADD_FAILURE() << "no stop";
        } catch (const BugCheckStop& stop) {
            EXPECT_EQ(stop.code, 0x108u);
            EXPECT_EQ(stop.p1, 0xDE00u);
            EXPECT_EQ(stop.p2, 0u);
            EXPECT_EQ(stop.p3, reinterpret_cast<std::uintptr_t>(mid));
            EXPECT_EQ(stop.p4, static_cast<std::uintptr_t>(s));
        }
    }
    // Nothing was allocated for the refused inserts and the map is unchanged.
    EXPECT_EQ(pool.outstanding(), held);
    EXPECT_EQ(map.size(), 3u);
    check_order(map);
}

TEST_F(ExtentMapTest, RangeRunningIntoTheNextExtentStops) {
    Extent* next = add(20, 10, 200);
    try {
        map.insert(15, 6);  // [15, 21) overlaps [20, 30)
        ADD_FAILURE() << "no stop";
    } catch (const BugCheckStop& stop) {
        EXPECT_EQ(stop.code, 0x108u);
        EXPECT_EQ(stop.p1, 0xDE00u);
        EXPECT_EQ(stop.p2, 1u);
        EXPECT_EQ(stop.p3, reinterpret_cast<std::uintptr_t>(next));
        EXPECT_EQ(stop.p4, 15u);
    }
    EXPECT_THROW(map.insert(5, 0), BugCheckStop);
    EXPECT_NE(map.insert(15, 5), nullptr);  // ends right where the next begins
    EXPECT_EQ(map.size(), 2u);
    check_order(map);
}

TEST_F(ExtentMapTest, FreeAllReleasesEveryExtentAndMapStaysUsable) {
    for (std::int64_t i = 0; i < 3000; ++i) ASSERT_NE(map.insert(i * 3, 2), nullptr);
    EXPECT_EQ(map.size(), 3000u);
    EXPECT_EQ(pool.outstanding(kExtentIndexTag), map.index().nodes());
    map.free_all();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(pool.outstanding(), 0u);
    EXPECT_EQ(map.find(3), nullptr);
    EXPECT_NE(map.insert(3, 1), nullptr);
    check_order(map);
}

// Extent i lies in slot [4i, 4i + 4): start 4i + i % 2, one or two clusters.
std::int64_t slot_start(std::int64_t i) { return 4 * i + i % 2; }
std::int64_t slot_count(std::int64_t i) { return 1 + i % 2; }

// Lookups answer as a sorted reference does, for every order the Extents come in and at
// every size from one node to four levels.
TEST(ExtentIndexTest, AnswersLikeAReferenceForEveryOrderAndSize) {
    enum class Order { Ascending, Descending, Shuffled, FromBothEnds };
    const Order orders[] = {Order::Ascending, Order::Descending, Order::Shuffled,
                            Order::FromBothEnds};
    // Around a full leaf, two leaves, a full level above them, and four levels.
    const std::int64_t sizes[] = {1, 19, 20, 21, 41, 600, 601, 20000};
    for (Order order : orders) {
        for (std::int64_t n : sizes) {
            SCOPED_TRACE(::testing::Message() << "order " << int(order) << ", " << n << " Extents");
            std::vector<std::int64_t> ids(static_cast<std::size_t>(n));
            std::iota(ids.begin(), ids.end(), 0);
            if (order == Order::Descending) std::reverse(ids.begin(), ids.end());
            if (order == Order::Shuffled) std::shuffle(ids.begin(), ids.end(), std::mt19937_64(n));
            if (order == Order::FromBothEnds)
                for (std::size_t i = 0; i < ids.size(); ++i)
                    ids[i] = i % 2 ? n - 1 - std::int64_t(i / 2) : std::int64_t(i / 2);
            CountingPool pool;
            ExtentMap map(pool);
            std::map<std::int64_t, std::int64_t> ref;
            for (std::int64_t i : ids) {
                ASSERT_NE(map.insert(slot_start(i), slot_count(i)), nullptr);
                ref[slot_start(i)] = slot_count(i);
            }
            check_order(map);
            EXPECT_EQ(pool.outstanding(kExtentIndexTag), map.index().nodes());
            expect_lookups_match(map, ref, -2, 4 * n + 2);
            if (n == 20000) {
                EXPECT_GE(map.index().height(), 4);
                // Ascending inserts leave full nodes behind them: 1,000 leaves, 34 nodes above
                // them, 2 above those and the root.
                if (order == Order::Ascending) {
                    EXPECT_EQ(map.index().nodes(), 1000u + 34u + 2u + 1u);
                }
            }
            map.free_all();
            EXPECT_EQ(pool.outstanding(), 0u);
        }
    }
}

// A node the index cannot get fails that one insert and changes nothing: every other
// Extent is still found, and the same insert succeeds later.
TEST(ExtentIndexTest, AFailedNodeFailsOnlyThatInsert) {
    for (std::int64_t skip : {0, 1, 2, 3, 40}) {
        SCOPED_TRACE(::testing::Message() << skip << " index nodes before the failure");
        CountingPool pool;
        ExtentMap map(pool);
        std::map<std::int64_t, std::int64_t> ref;
        pool.fail(kExtentIndexTag, skip, 1);
        std::int64_t refused = -1;
        for (std::int64_t i = 0; i < 2000; ++i) {
            if (!map.insert(slot_start(i), slot_count(i))) {
                ASSERT_EQ(refused, -1) << "a second refusal at " << i;
                refused = i;
                continue;
            }
            ref[slot_start(i)] = slot_count(i);
        }
        EXPECT_EQ(pool.failures(), 1u);
        ASSERT_NE(refused, -1);
        EXPECT_EQ(map.size(), 1999u);
        EXPECT_EQ(pool.outstanding(kExtentIndexTag), map.index().nodes());
        check_order(map);
        expect_lookups_match(map, ref, -2, 4 * 2000 + 2);

        ASSERT_NE(map.insert(slot_start(refused), slot_count(refused)), nullptr);
        ref[slot_start(refused)] = slot_count(refused);
        expect_lookups_match(map, ref, -2, 4 * 2000 + 2);
        map.free_all();
        EXPECT_EQ(pool.outstanding(), 0u);
    }
}

// The write path places an unmapped cluster with the neighbours its lookup found: the same
// map as a plain insert, and the same stops for a start inside an Extent or a range running
// into the next one.
TEST_F(ExtentMapTest, InsertAfterLocateBuildsTheSameMapAsAPlainInsert) {
    std::map<std::int64_t, std::int64_t> ref;
    std::vector<std::int64_t> ids(3000);
    std::iota(ids.begin(), ids.end(), 0);
    std::shuffle(ids.begin(), ids.end(), std::mt19937_64(7));
    for (std::int64_t i : ids) {
        const ExtentNeighbours at = map.locate(slot_start(i));
        ASSERT_EQ(at.containing, nullptr);
        ASSERT_NE(map.insert(slot_start(i), slot_count(i), at), nullptr);
        ref[slot_start(i)] = slot_count(i);
    }
    check_order(map);
    expect_lookups_match(map, ref, -2, 4 * 3000 + 2);

    const std::size_t held = pool.outstanding();
    Extent* const one = map.find(slot_start(1));  // [5, 7)
    struct Stop {
        std::int64_t start, count;
        std::uintptr_t p2;
        const Extent* p3;
    };
    const Stop stops[] = {{6, 1, 0, one}, {3, 3, 1, one}, {3, 0, 1, one}};
    for (const Stop& k : stops) {
        SCOPED_TRACE(k.start);
        try {
            map.insert(k.start, k.count, map.locate(k.start));
            ADD_FAILURE() << "no stop";
        } catch (const BugCheckStop& stop) {
            EXPECT_EQ(stop.code, 0x108u);
            EXPECT_EQ(stop.p1, 0xDE00u);
            EXPECT_EQ(stop.p2, k.p2);
            EXPECT_EQ(stop.p3, reinterpret_cast<std::uintptr_t>(k.p3));
            EXPECT_EQ(stop.p4, static_cast<std::uintptr_t>(k.start));
        }
    }
    EXPECT_EQ(pool.outstanding(), held);
    EXPECT_NE(map.insert(3, 2, map.locate(3)), nullptr);  // ends right where [5, 7) begins
    check_order(map);
}

TEST(ExtentMapLifetime, DestructorFreesEverything) {
    CountingPool pool;
    {
        ExtentMap map(pool);
        for (std::int64_t i = 0; i < 100; ++i) map.insert(i * 10, 5);
        EXPECT_EQ(map.size(), 100u);
        EXPECT_EQ(pool.outstanding(kExtentIndexTag), map.index().nodes());
    }
    EXPECT_EQ(pool.outstanding(), 0u);
}

}  // namespace
}  // namespace zv::drv
