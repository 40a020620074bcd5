#include "driver/extent_map.h"

#include "driver/bugcheck.h"

namespace zv::drv {

namespace {

inline bool contains(const Extent* e, std::int64_t c) {
    return c >= e->start && c - e->start < e->count;
}

// After an insert below n made its `heavy` side two levels higher than the other, turns the
// subtree so that it is as high as it was before the insert; returns its new root. Heights
// and balances come from the nodes on the insert's path alone: the siblings off the path
// (far apart in memory in a large map) are relinked but never read.
Extent* rotate_after_insert(Extent* n, bool heavy_right) {
    Extent* Extent::*const hi = heavy_right ? &Extent::right : &Extent::left;
    Extent* Extent::*const lo = heavy_right ? &Extent::left : &Extent::right;
    const std::int32_t towards = heavy_right ? 1 : -1;
    Extent* c = n->*hi;  // on the path, one level higher than before the insert
    const std::int32_t h = c->height;
    if (c->balance == towards) {
        // The new Extent is under c's outer child: one rotation.
        n->*hi = c->*lo;
        if (n->*hi) (n->*hi)->parent = n;
        c->*lo = n;
        n->parent = c;
        n->height = h - 1;
        n->balance = 0;
        c->height = h;
        c->balance = 0;
        return c;
    }
    // Under c's inner child g (the path goes on through it): g becomes the subtree's root.
    Extent* g = c->*lo;
    const std::int32_t gb = g->balance;
    c->*lo = g->*hi;
    if (c->*lo) (c->*lo)->parent = c;
    n->*hi = g->*lo;
    if (n->*hi) (n->*hi)->parent = n;
    g->*hi = c;
    g->*lo = n;
    c->parent = g;
    n->parent = g;
    c->height = h - 1;
    n->height = h - 1;
    g->height = h;
    c->balance = gb == -towards ? towards : 0;
    n->balance = gb == towards ? -towards : 0;
    g->balance = 0;
    return g;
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
    if (!index_.usable()) return tree_locate(c);
    const ExtentIndex::Floor f = index_.floor(c);
    // The neighbour above is asked for before the one below is read: a caller of an unmapped
    // cluster reads both, and two loads that wait for memory side by side cost one latency.
    Extent* const next = ExtentIndex::after(f);
    if (next) __builtin_prefetch(next);
    // The greatest start <= c either contains c or is the neighbour below it.
    if (f.at && contains(f.at, c)) return ExtentNeighbours{f.at, nullptr, nullptr};
    return ExtentNeighbours{nullptr, f.at, next};
}

ExtentNeighbours ExtentMap::tree_locate(std::int64_t c) const {
    ExtentNeighbours out{nullptr, nullptr, nullptr};
    Extent* n = root_;
    while (n) {
        if (c < n->start) {
            out.after = n;
            n = n->left;
        } else if (contains(n, c)) {
            return ExtentNeighbours{n, nullptr, nullptr};
        } else {
            out.before = n;
            n = n->right;
        }
    }
    return out;
}

Extent* ExtentMap::insert(std::int64_t start, std::int64_t count) {
    // Check everything before allocating, so a stop (or a test's throwing handler) leaves
    // the tree and the pool as they were.
    if (index_.usable()) return insert(start, count, locate(start));
    Extent* below = nullptr;  // greatest start < start
    Extent* next = nullptr;   // smallest start > start
    int depth = 0;
    for (Extent* n = root_; n;) {
        if (contains(n, start))
            bug_check(kBugCheckDriverInternal, kExtentInsertStop, 0,
                      reinterpret_cast<std::uintptr_t>(n), static_cast<std::uintptr_t>(start));
        if (++depth > ExtentMap::kMaxDepth)
            bug_check(kBugCheckDriverInternal, kExtentInsertStop, 2,
                      reinterpret_cast<std::uintptr_t>(n), static_cast<std::uintptr_t>(start));
        if (start < n->start) {
            next = n;
            n = n->left;
        } else {
            below = n;
            n = n->right;
        }
    }
    return insert_between(start, count, below, next);
}

Extent* ExtentMap::insert(std::int64_t start, std::int64_t count, const ExtentNeighbours& at) {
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

    // The new Extent becomes a leaf. Its parent is the neighbour below when that one has no
    // right child, else the neighbour above (which then has no left child).
    Extent* const parent = below && !below->right ? below : next;
    void* mem = pool_.allocate_near(sizeof(Extent), kExtentTag, parent);
    if (!mem) return nullptr;
    Extent* e = static_cast<Extent*>(mem);
    *e = Extent{nullptr, nullptr, parent, 0, 0, start, count, start, 0};

    if (!parent) {
        root_ = e;
    } else {
        (start < parent->start ? parent->left : parent->right) = e;
        // Climb while the subtree below grew one level higher.
        for (Extent *c = e, *n = parent; n; c = n, n = n->parent) {
            const bool right = n->right == c;
            n->balance += right ? 1 : -1;
            if (n->balance == 0) break;  // the lower side caught up: n keeps its height
            if (n->balance == 1 || n->balance == -1) {
                ++n->height;
                continue;
            }
            Extent* up = n->parent;
            Extent* sub = rotate_after_insert(n, right);
            sub->parent = up;
            if (!up)
                root_ = sub;
            else
                (up->left == n ? up->left : up->right) = sub;
            break;  // the subtree is as high as before the insert
        }
    }
    ++size_;
    index_.insert(e);
    return e;
}

void ExtentMap::free_all() {
    index_.clear();
    // Rotate left children up until the root has none, then release it: every node is
    // visited once and no stack is needed whatever the tree's shape.
    while (Extent* n = root_) {
        if (Extent* l = n->left) {
            n->left = l->right;
            l->right = n;
            root_ = l;
        } else {
            root_ = n->right;
            pool_.release(n, kExtentTag);
        }
    }
    size_ = 0;
}

}  // namespace zv::drv
