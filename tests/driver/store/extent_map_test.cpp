#include "testing/counting_pool.h"
#include "driver/extent_map.h"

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

void throwing_handler(std::uint32_t code, std::uintptr_t p1, std::uintptr_t p2,
                      std::uintptr_t p3, std::uintptr_t p4) {
    throw BugCheckStop{code, p1, p2, p3, p4};
}

// Checks heights, balances, the AVL rule, the order and the parent links; returns the subtree height.
int check_subtree(const Extent* e, const Extent* parent, std::int64_t lo, std::int64_t hi,
                  std::size_t& nodes) {
    if (!e) return -1;
    ++nodes;
    EXPECT_EQ(e->parent, parent) << "parent link broken at " << e->start;
    EXPECT_GE(e->count, 1);
    EXPECT_GE(e->start, lo) << "order broken at " << e->start;
    EXPECT_LE(e->start + e->count, hi) << "overlap at " << e->start;
    const int l = check_subtree(e->left, e, lo, e->start, nodes);
    const int r = check_subtree(e->right, e, e->start + e->count, hi, nodes);
    EXPECT_LE(std::abs(l - r), 1) << "unbalanced at " << e->start;
    EXPECT_EQ(e->height, 1 + std::max(l, r)) << "stale height at " << e->start;
    EXPECT_EQ(e->balance, r - l) << "stale balance at " << e->start;
    return e->height;
}

void check_avl(const ExtentMap& map) {
    std::size_t nodes = 0;
    check_subtree(map.root(), nullptr, INT64_MIN, INT64_MAX, nodes);
    EXPECT_EQ(nodes, map.size());
    EXPECT_EQ(map.empty(), nodes == 0);
}

std::vector<std::int64_t> in_order(const ExtentMap& map) {
    std::vector<std::int64_t> out;
    std::vector<const Extent*> stack;
    for (const Extent* e = map.root(); e || !stack.empty();) {
        while (e) {
            stack.push_back(e);
            e = e->left;
        }
        e = stack.back();
        stack.pop_back();
        out.push_back(e->start);
        e = e->right;
    }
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
    EXPECT_EQ(e->height, 0);
    EXPECT_EQ(e->left, nullptr);
    EXPECT_EQ(e->right, nullptr);
    EXPECT_EQ(e->parent, nullptr);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(pool.outstanding(kExtentTag), 1u);
    EXPECT_EQ(map.bytes_per_extent(), sizeof(Extent) + map.index().nodes() * ExtentIndex::kNodeBytes);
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
        {0, -1, 10, -1},   {9, -1, 10, -1},   {10, 10, 10, 10}, {13, 10, 10, 10},
        {14, -1, 20, 10},  {19, -1, 20, 10},  {20, 20, 20, 20}, {21, -1, 30, 20},
        {30, 30, 30, 30},  {39, 30, 30, 30},  {40, -1, 41, 30}, {41, 41, 41, 41},
        {42, -1, -1, 41},  {1000, -1, -1, 41}, {-5, -1, 10, -1},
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
    check_avl(map);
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

TEST_F(ExtentMapTest, RandomInsertsKeepAvlInvariantsAgainstReference) {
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
        ASSERT_NE(map.insert(slot + off, count), nullptr);
        ref[slot + off] = count;
        if (n % 500 == 0) check_avl(map);
    }
    check_avl(map);
    ASSERT_EQ(map.size(), ref.size());
    std::vector<std::int64_t> starts;
    for (auto& [s, c] : ref) starts.push_back(s);
    EXPECT_EQ(in_order(map), starts);
    EXPECT_LE(map.root()->height, 1.45 * std::log2(double(kSlots) + 2));

    expect_lookups_match(map, ref, -3, kSlots * 16 + 3);
}

TEST_F(ExtentMapTest, AscendingAndDescendingInsertsStayBalanced) {
    for (std::int64_t i = 0; i < 1024; ++i) ASSERT_NE(map.insert(i * 2, 1), nullptr);
    for (std::int64_t i = 1; i <= 1023; ++i) ASSERT_NE(map.insert(-i * 2, 1), nullptr);
    check_avl(map);
    EXPECT_LE(map.root()->height, 1.45 * std::log2(2047.0 + 2));
}

TEST_F(ExtentMapTest, PoolFailureReturnsNullAndLeavesTreeIntact) {
    for (std::int64_t s : {50, 10, 90, 30, 70}) add(s, 5, s + 1000);
    const auto before = in_order(map);
    pool.fail(0, 0, -1);
    EXPECT_EQ(map.insert(20, 5), nullptr);
    EXPECT_EQ(pool.failures(), 1u);
    EXPECT_EQ(map.size(), 5u);
    EXPECT_EQ(in_order(map), before);
    EXPECT_EQ(map.find(20), nullptr);
    EXPECT_EQ(map.find(72)->target, 1070);
    check_avl(map);
    pool.clear_failures();
    EXPECT_NE(map.insert(20, 5), nullptr);
    check_avl(map);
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
    // Nothing was allocated for the refused inserts and the tree is unchanged.
    EXPECT_EQ(pool.outstanding(), held);
    EXPECT_EQ(pool.outstanding(kExtentTag), 3u);
    EXPECT_EQ(map.size(), 3u);
    check_avl(map);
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
    EXPECT_EQ(pool.outstanding(kExtentTag), 2u);
    check_avl(map);
}

TEST_F(ExtentMapTest, FreeAllReleasesEveryExtentAndMapStaysUsable) {
    for (std::int64_t i = 0; i < 3000; ++i) ASSERT_NE(map.insert(i * 3, 2), nullptr);
    EXPECT_EQ(pool.outstanding(kExtentTag), 3000u);
    map.free_all();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(pool.outstanding(), 0u);
    EXPECT_EQ(map.find(3), nullptr);
    EXPECT_NE(map.insert(3, 1), nullptr);
    check_avl(map);
}

// Extent i lies in slot [4i, 4i + 4): start 4i + i % 2, one or two clusters.
std::int64_t slot_start(std::int64_t i) { return 4 * i + i % 2; }
std::int64_t slot_count(std::int64_t i) { return 1 + i % 2; }

// The lookup index answers as the tree does, for every order the Extents come in and at
// every size from one node to four levels.
TEST(ExtentIndexTest, AnswersLikeTheTreeForEveryOrderAndSize) {
    enum class Order { Ascending, Descending, Shuffled, FromBothEnds };
    const Order orders[] = {Order::Ascending, Order::Descending, Order::Shuffled, Order::FromBothEnds};
    const std::int64_t sizes[] = {1, 29, 30, 31, 61, 900, 901, 20000};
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
            ASSERT_TRUE(map.index().usable());
            check_avl(map);  // inserts placed through the index keep the tree whole
            EXPECT_EQ(pool.outstanding(kExtentIndexTag), map.index().nodes());
            expect_lookups_match(map, ref, -2, 4 * n + 2);
            if (n == 20000) {
                EXPECT_GE(map.index().height(), 3);
                // Ascending inserts leave full nodes behind them: 667 leaves, 23 above them
                // and the root.
                if (order == Order::Ascending) {
                    EXPECT_EQ(map.index().nodes(), 667u + 23u + 1u);
                }
            }
            map.free_all();
            EXPECT_EQ(pool.outstanding(), 0u);
        }
    }
}

// A node the index cannot get leaves every insert as it was without the index: the Extent
// is in the map, the index gives back all its nodes, and lookups walk the tree. The next
// empty map builds the index again.
TEST(ExtentIndexTest, AFailedNodeFallsBackToTheTreeUntilTheMapIsEmptied) {
    for (std::int64_t skip : {0, 1, 2, 3, 40}) {
        SCOPED_TRACE(::testing::Message() << skip << " index nodes before the failure");
        CountingPool pool;
        ExtentMap map(pool);
        std::map<std::int64_t, std::int64_t> ref;
        pool.fail(kExtentIndexTag, skip, 1);
        for (std::int64_t i = 0; i < 2000; ++i) {
            ASSERT_NE(map.insert(slot_start(i), slot_count(i)), nullptr) << i;
            ref[slot_start(i)] = slot_count(i);
        }
        EXPECT_EQ(pool.failures(), 1u);
        EXPECT_FALSE(map.index().usable());
        EXPECT_EQ(pool.outstanding(kExtentIndexTag), 0u);
        EXPECT_EQ(pool.outstanding(kExtentTag), 2000u);
        expect_lookups_match(map, ref, -2, 4 * 2000 + 2);
        check_avl(map);

        map.free_all();
        EXPECT_TRUE(map.index().usable());
        ref.clear();
        for (std::int64_t i = 0; i < 100; ++i) {
            ASSERT_NE(map.insert(slot_start(i), slot_count(i)), nullptr);
            ref[slot_start(i)] = slot_count(i);
        }
        EXPECT_TRUE(map.index().usable());
        expect_lookups_match(map, ref, -2, 4 * 100 + 2);
    }
}

// The write path places an unmapped cluster with the neighbours its lookup found: the same
// tree and index as a plain insert, through the index and through the tree alike, and the
// same stops for a start inside an Extent or a range running into the next one.
TEST_F(ExtentMapTest, InsertAfterLocateBuildsTheSameMapAsAPlainInsert) {
    for (bool with_index : {true, false}) {
        SCOPED_TRACE(with_index ? "through the index" : "through the tree");
        CountingPool own_pool;
        ExtentMap own(own_pool);
        if (!with_index) own_pool.fail(kExtentIndexTag, 0, 1);
        std::map<std::int64_t, std::int64_t> ref;
        std::vector<std::int64_t> ids(3000);
        std::iota(ids.begin(), ids.end(), 0);
        std::shuffle(ids.begin(), ids.end(), std::mt19937_64(7));
        for (std::int64_t i : ids) {
            const ExtentNeighbours at = own.locate(slot_start(i));
            ASSERT_EQ(at.containing, nullptr);
            ASSERT_NE(own.insert(slot_start(i), slot_count(i), at), nullptr);
            ref[slot_start(i)] = slot_count(i);
        }
        EXPECT_EQ(own.index().usable(), with_index);
        check_avl(own);
        expect_lookups_match(own, ref, -2, 4 * 3000 + 2);

        const std::size_t held = own_pool.outstanding();
        Extent* const one = own.find(slot_start(1));  // [5, 7)
        struct Stop {
            std::int64_t start, count;
            std::uintptr_t p2;
            const Extent* p3;
        };
        const Stop stops[] = {{6, 1, 0, one}, {3, 3, 1, one}, {3, 0, 1, one}};
        for (const Stop& k : stops) {
            SCOPED_TRACE(k.start);
            try {
                own.insert(k.start, k.count, own.locate(k.start));
                ADD_FAILURE() << "no stop";
            } catch (const BugCheckStop& stop) {
                EXPECT_EQ(stop.code, 0x108u);
                EXPECT_EQ(stop.p1, 0xDE00u);
                EXPECT_EQ(stop.p2, k.p2);
                EXPECT_EQ(stop.p3, reinterpret_cast<std::uintptr_t>(k.p3));
                EXPECT_EQ(stop.p4, static_cast<std::uintptr_t>(k.start));
            }
        }
        EXPECT_EQ(own_pool.outstanding(), held);
        EXPECT_NE(own.insert(3, 2, own.locate(3)), nullptr);  // ends right where [5, 7) begins
        check_avl(own);
    }
}

TEST(ExtentMapLifetime, DestructorFreesEverything) {
    CountingPool pool;
    {
        ExtentMap map(pool);
        for (std::int64_t i = 0; i < 100; ++i) map.insert(i * 10, 5);
        EXPECT_EQ(pool.outstanding(kExtentTag), 100u);
        EXPECT_EQ(pool.outstanding(kExtentIndexTag), map.index().nodes());
    }
    EXPECT_EQ(pool.outstanding(), 0u);
}

}  // namespace
}  // namespace zv::drv
