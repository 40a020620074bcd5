#pragma once
// The redirection map of one volume: which cluster ranges live somewhere else.
#include <cstddef>
#include <cstdint>

#include "driver/extent_index.h"
#include "driver/pool.h"

namespace zv::drv {

// Where a cluster lies, from one lookup.
struct ExtentNeighbours {
    Extent* containing;  // the Extent containing the cluster, or nullptr; if there is none:
    Extent* before;      //   the Extent with the greatest start below it, or nullptr
    Extent* after;       //   the Extent with the smallest start above it, or nullptr
};

// Extents ordered by start, held in the leaves of a B+ tree (see ExtentIndex). An insert
// takes every node it needs, or nothing.
// No locking inside: the map lock must be held for every member below. An Extent* the map
// gives stays valid until the next insert or free_all(), which may move Extents: a caller
// that inserts finds again what it wants to keep.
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
    // containing start and changed nothing since: the range is checked against `at`'s
    // neighbour above without a second lookup.
    Extent* insert(std::int64_t start, std::int64_t count, const ExtentNeighbours& at);

    // Releases every Extent.
    void free_all();

    // Calls f(Extent&) for every Extent in start order, along the leaves; f must not insert.
    template <class F>
    void for_each(F&& f) const {
        for (ExtentIndex::Floor at = index_.first(); at.at; ExtentIndex::step(at)) f(*at.at);
    }

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    // Memory one Extent occupies in the pool, its share of the leaves and inner nodes, for
    // capacity estimates.
    std::size_t bytes_per_extent() const {
        if (size_ == 0) return sizeof(Extent);
        return (index_.nodes() * ExtentIndex::kNodeBytes + size_ - 1) / size_;
    }

    // The index, for tests and measurements.
    const ExtentIndex& index() const { return index_; }

  private:
    ExtentIndex index_;
    std::size_t size_ = 0;
};

// Bug check raised on an inconsistent insert (p1 = kExtentInsertStop, p3 = Extent, p4 = start).
inline constexpr std::uint32_t kBugCheckDriverInternal = 0x108;
inline constexpr std::uintptr_t kExtentInsertStop = 0xDE00;

}  // namespace zv::drv
