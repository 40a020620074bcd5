#pragma once
// The redirection map of one volume: which cluster ranges live somewhere else.
#include <cstddef>
#include <cstdint>

#include "driver/extent_index.h"
#include "driver/pool.h"

namespace zv::drv {

// Pool tag of every Extent allocation ("nlte", beside the driver's other "nlt" tags).
inline constexpr std::uint32_t kExtentTag = pool_tag('n', 'l', 't', 'e');

// Cluster start + k (0 <= k < count) is stored in cluster target + k; target == start is an
// in-place Extent. Ranges of two Extents never overlap, nor do their targets.
struct Extent {
    Extent* left;          // smaller starts
    Extent* right;         // larger starts
    Extent* parent;        // nullptr at the root
    std::int32_t height;   // leaf 0, absent child -1
    std::int32_t balance;  // height of the right subtree minus that of the left: -1, 0 or 1
    std::int64_t start, count, target;
    std::int64_t unused2;
};
static_assert(sizeof(Extent) % 16 == 0);

// Where a cluster lies, from one walk down the tree.
struct ExtentNeighbours {
    Extent* containing;  // the Extent containing the cluster, or nullptr; if there is none:
    Extent* before;      //   the Extent with the greatest start below it, or nullptr
    Extent* after;       //   the Extent with the smallest start above it, or nullptr
};

// AVL tree of Extents ordered by start, one pool allocation per Extent (placed near its
// parent, for pools that can). Lookups go through a B+ tree index beside it while the index
// has its memory, else down the tree; both give the same answers. An insert finds the new
// Extent's neighbours through the index too: the tree parent of a new leaf is one of them,
// and the rebalancing climbs from there by the parent links.
// No locking inside: the map lock must be held for every member below.
class ExtentMap {
public:
    explicit ExtentMap(Pool& pool);
    ~ExtentMap();  // free_all()
    ExtentMap(const ExtentMap&) = delete;
    ExtentMap& operator=(const ExtentMap&) = delete;

    // Extent containing c, or nullptr.
    Extent* find(std::int64_t c) const;
    // Extent containing c, else the one with the smallest start > c, or nullptr.
    Extent* ceiling(std::int64_t c) const;
    // Extent containing c, else the one with the greatest start < c, or nullptr.
    Extent* floor(std::int64_t c) const;
    // find(c), and when nothing contains c, floor(c) and ceiling(c) too, in one walk.
    ExtentNeighbours locate(std::int64_t c) const;

    // Adds [start, start + count) with target = start until the caller sets it; nullptr
    // (tree untouched) when the pool fails. A start inside an Extent, or a range running
    // into the next Extent, is an inconsistency of the caller: bug check 0x108/0xDE00.
    Extent* insert(std::int64_t start, std::int64_t count);
    // As insert(start, count), for a caller that has just asked locate(start), found nothing
    // containing start and changed nothing since: the Extent goes between `at`'s neighbours
    // without a second walk.
    Extent* insert(std::int64_t start, std::int64_t count, const ExtentNeighbours& at);

    // Releases every Extent, iteratively (no recursion, no extra memory).
    void free_all();

    // Calls f(Extent&) for every Extent in start order, without a lookup per step; f must
    // not insert or free.
    template <class F>
    void for_each(F&& f) const {
        Extent* stack[kMaxDepth];
        int depth = 0;
        for (Extent* e = root_; e || depth > 0;) {
            while (e) {
                stack[depth++] = e;
                e = e->left;
            }
            e = stack[--depth];
            f(*e);
            e = e->right;
        }
    }

    bool empty() const { return root_ == nullptr; }
    std::size_t size() const { return size_; }
    // Memory one Extent occupies in the pool with its share of the lookup index, for
    // capacity estimates.
    std::size_t bytes_per_extent() const {
        if (size_ == 0) return sizeof(Extent);
        return sizeof(Extent) + (index_.nodes() * ExtentIndex::kNodeBytes + size_ - 1) / size_;
    }

    // Root of the tree, for invariant checks and in-order walks by the owner.
    const Extent* root() const { return root_; }
    // The lookup index, for tests and measurements.
    const ExtentIndex& index() const { return index_; }

    // An AVL tree of n nodes is lower than 1.45 * log2(n + 2); 96 covers any tree that fits
    // in a 64-bit address space, so walks need no heap and no recursion.
    static constexpr int kMaxDepth = 96;

private:
    ExtentNeighbours tree_locate(std::int64_t c) const;
    // Links a new Extent between its neighbours below and above (either may be nullptr).
    Extent* insert_between(std::int64_t start, std::int64_t count, Extent* below, Extent* next);

    Pool& pool_;
    ExtentIndex index_{pool_};
    Extent* root_ = nullptr;
    std::size_t size_ = 0;
};

// Bug check raised on an inconsistent insert (p1 = kExtentInsertStop, p3 = Extent, p4 = start).
inline constexpr std::uint32_t kBugCheckDriverInternal = 0x108;
inline constexpr std::uintptr_t kExtentInsertStop = 0xDE00;

}  // namespace zv::drv
