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
    std::int64_t start, count, target;
    std::int64_t reserved;  // a record of 32 bytes: two to a cache line, slab-sized
};
static_assert(sizeof(Extent) == 32);

// Where a cluster lies, from one lookup.
struct ExtentNeighbours {
    Extent* containing;  // the Extent containing the cluster, or nullptr; if there is none:
    Extent* before;      //   the Extent with the greatest start below it, or nullptr
    Extent* after;       //   the Extent with the smallest start above it, or nullptr
};

// Extents ordered by start in a B+ tree index, one pool allocation per Extent (placed near
// a neighbour in start order, for pools that can). An insert takes the Extent and every index
// node it needs, or nothing.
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
    // (map untouched) when the pool fails. A start inside an Extent, or a range running
    // into the next Extent, is an inconsistency of the caller: bug check 0x108/0xDE00.
    Extent* insert(std::int64_t start, std::int64_t count);
    // As insert(start, count), for a caller that has just asked locate(start), found nothing
    // containing start and changed nothing since: the Extent goes between `at`'s neighbours
    // without a second lookup.
    Extent* insert(std::int64_t start, std::int64_t count, const ExtentNeighbours& at);

    // Releases every Extent and index node.
    void free_all();

    // Calls f(Extent&) for every Extent in start order, along the index's leaves; f must not
    // insert, and may release only the Extent it was given (the walk never reads it again).
    template <class F>
    void for_each(F&& f) const {
        for (ExtentIndex::Floor at = index_.first(); at.at; ExtentIndex::step(at)) f(*at.at);
    }

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    // Memory one Extent occupies in the pool with its share of the index, for capacity
    // estimates.
    std::size_t bytes_per_extent() const {
        if (size_ == 0) return sizeof(Extent);
        return sizeof(Extent) + (index_.nodes() * ExtentIndex::kNodeBytes + size_ - 1) / size_;
    }

    // The index, for tests and measurements.
    const ExtentIndex& index() const { return index_; }

private:
    // Links a new Extent between its neighbours below and above (either may be nullptr).
    Extent* insert_between(std::int64_t start, std::int64_t count, Extent* below, Extent* next);

    Pool& pool_;
    ExtentIndex index_{pool_};
    std::size_t size_ = 0;
};

// Bug check raised on an inconsistent insert (p1 = kExtentInsertStop, p3 = Extent, p4 = start).
inline constexpr std::uint32_t kBugCheckDriverInternal = 0x108;
inline constexpr std::uintptr_t kExtentInsertStop = 0xDE00;

}  // namespace zv::drv
