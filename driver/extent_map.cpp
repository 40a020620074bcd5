#include "driver/extent_map.h"

#include "driver/bugcheck.h"

namespace zv::drv {

namespace {

inline bool contains(const Extent* e, std::int64_t c) {
    return c >= e->start && c - e->start < e->count;
}

}  // namespace

ExtentMap::ExtentMap(Pool& pool) : pool_(pool) {}

ExtentMap::~ExtentMap() { free_all(); }

Extent* ExtentMap::find(std::int64_t c) const { return locate(c).containing; }

Extent* ExtentMap::ceiling(std::int64_t c) const {
    const ExtentNeighbours at = locate(c);
    return at.containing ? at.containing : at.after;
}

Extent* ExtentMap::floor(std::int64_t c) const {
    const ExtentNeighbours at = locate(c);
    return at.containing ? at.containing : at.before;
}

ExtentNeighbours ExtentMap::locate(std::int64_t c) const {
    const ExtentIndex::Floor f = index_.floor(c);
    // The neighbour above is asked for before the one below is read: a caller of an unmapped
    // cluster reads both, and two loads that wait for memory side by side cost one latency.
    Extent* const next = ExtentIndex::after(f);
    if (next) __builtin_prefetch(next);
    // The greatest start <= c either contains c or is the neighbour below it.
    if (f.at && contains(f.at, c)) return ExtentNeighbours{f.at, nullptr, nullptr};
    return ExtentNeighbours{nullptr, f.at, next};
}

Extent* ExtentMap::insert(std::int64_t start, std::int64_t count) {
    return insert(start, count, locate(start));
}

Extent* ExtentMap::insert(std::int64_t start, std::int64_t count, const ExtentNeighbours& at) {
    // Check everything before allocating, so a stop (or a test's throwing handler) leaves
    // the map and the pool as they were.
    if (at.containing)
        bug_check(kBugCheckDriverInternal, kExtentInsertStop, 0,
                  reinterpret_cast<std::uintptr_t>(at.containing), static_cast<std::uintptr_t>(start));
    return insert_between(start, count, at.before, at.after);
}

Extent* ExtentMap::insert_between(std::int64_t start, std::int64_t count, Extent* below, Extent* next) {
    // A range that is empty or runs into the next Extent would overlap it and send reads of
    // those clusters to the wrong place: stop rather than corrupt the volume.
    if (count < 1 || (next && count > next->start - start))
        bug_check(kBugCheckDriverInternal, kExtentInsertStop, 1,
                  reinterpret_cast<std::uintptr_t>(next), static_cast<std::uintptr_t>(start));

    void* mem = pool_.allocate_near(sizeof(Extent), kExtentTag, below ? below : next);
    if (!mem) return nullptr;
    Extent* e = static_cast<Extent*>(mem);
    *e = Extent{start, count, start, 0};
    if (!index_.insert(e)) {
        pool_.release(e, kExtentTag);
        return nullptr;
    }
    ++size_;
    return e;
}

void ExtentMap::free_all() {
    // The Extents first, along the leaves that still point at them, then the nodes.
    for_each([this](Extent& e) { pool_.release(&e, kExtentTag); });
    index_.clear();
    size_ = 0;
}

}  // namespace zv::drv
