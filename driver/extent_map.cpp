#include "driver/extent_map.h"

#include "driver/bugcheck.h"

namespace zv::drv {

namespace {

inline bool contains(const Extent* e, std::int64_t c) {
    return c >= e->start && c - e->start < e->count;
}

}  // namespace

ExtentMap::ExtentMap(Pool& pool) : index_(pool) {}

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
    // The greatest start <= c either contains c or is the neighbour below it.
    if (f.at && contains(f.at, c)) return ExtentNeighbours{f.at, nullptr, nullptr};
    return ExtentNeighbours{nullptr, f.at, ExtentIndex::after(f)};
}

Extent* ExtentMap::insert(std::int64_t start, std::int64_t count) {
    return insert(start, count, locate(start));
}

Extent* ExtentMap::insert(std::int64_t start, std::int64_t count, const ExtentNeighbours& at) {
    // Check everything before allocating, so a stop (or a test's throwing handler) leaves
    // the map and the pool as they were. A range that is empty or runs into the next Extent
    // would overlap it and send reads of those clusters to the wrong place: stop rather than
    // corrupt the volume.
    if (at.containing)
        bug_check(kBugCheckDriverInternal, kExtentInsertStop, 0,
                  reinterpret_cast<std::uintptr_t>(at.containing),
                  static_cast<std::uintptr_t>(start));
    if (count < 1 || (at.after && count > at.after->start - start))
        bug_check(kBugCheckDriverInternal, kExtentInsertStop, 1,
                  reinterpret_cast<std::uintptr_t>(at.after), static_cast<std::uintptr_t>(start));
    Extent* e = index_.insert(Extent{start, count, start});
    if (e) ++size_;
    return e;
}

void ExtentMap::free_all() {
    index_.clear();
    size_ = 0;
}

}  // namespace zv::drv
