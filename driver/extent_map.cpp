#include "driver/extent_map.h"

#include "driver/bugcheck.h"

namespace zv::drv {

namespace {

inline std::int32_t height_of(const Extent* e) { return e ? e->height : -1; }

inline void update_height(Extent* e) {
    const std::int32_t l = height_of(e->left), r = height_of(e->right);
    e->height = 1 + (l > r ? l : r);
}

inline bool contains(const Extent* e, std::int64_t c) {
    return c >= e->start && c - e->start < e->count;
}

Extent* rotate_right(Extent* n) {
    Extent* l = n->left;
    n->left = l->right;
    l->right = n;
    update_height(n);
    update_height(l);
    return l;
}

Extent* rotate_left(Extent* n) {
    Extent* r = n->right;
    n->right = r->left;
    r->left = n;
    update_height(n);
    update_height(r);
    return r;
}

// Restores the AVL rule at n after one insert below it; returns the subtree's new root.
Extent* rebalance(Extent* n) {
    update_height(n);
    const std::int32_t diff = height_of(n->left) - height_of(n->right);
    if (diff > 1) {
        // The new start went into the inner grandchild: double rotation.
        if (height_of(n->left->right) > height_of(n->left->left)) n->left = rotate_left(n->left);
        return rotate_right(n);
    }
    if (diff < -1) {
        if (height_of(n->right->left) > height_of(n->right->right))
            n->right = rotate_right(n->right);
        return rotate_left(n);
    }
    return n;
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
    // The greatest start <= c either contains c or is the neighbour below it.
    if (f.at && contains(f.at, c)) return ExtentNeighbours{f.at, nullptr, nullptr};
    return ExtentNeighbours{nullptr, f.at, ExtentIndex::after(f)};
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
    Extent* path[ExtentMap::kMaxDepth];
    int depth = 0;
    Extent* next = nullptr;  // smallest start > start: always on the search path
    for (Extent* n = root_; n;) {
        if (contains(n, start))
            bug_check(kBugCheckDriverInternal, kExtentInsertStop, 0,
                      reinterpret_cast<std::uintptr_t>(n), static_cast<std::uintptr_t>(start));
        if (depth == ExtentMap::kMaxDepth)
            bug_check(kBugCheckDriverInternal, kExtentInsertStop, 2,
                      reinterpret_cast<std::uintptr_t>(n), static_cast<std::uintptr_t>(start));
        path[depth++] = n;
        if (start < n->start) {
            next = n;
            n = n->left;
        } else {
            n = n->right;
        }
    }
    // A range that is empty or runs into the next Extent would overlap it and send reads of
    // those clusters to the wrong place: stop rather than corrupt the volume.
    if (count < 1 || (next && count > next->start - start))
        bug_check(kBugCheckDriverInternal, kExtentInsertStop, 1,
                  reinterpret_cast<std::uintptr_t>(next), static_cast<std::uintptr_t>(start));

    void* mem = pool_.allocate_near(sizeof(Extent), kExtentTag, depth ? path[depth - 1] : nullptr);
    if (!mem) return nullptr;
    Extent* e = static_cast<Extent*>(mem);
    *e = Extent{nullptr, nullptr, 0, start, count, start};

    if (depth == 0) {
        root_ = e;
    } else {
        Extent* parent = path[depth - 1];
        (start < parent->start ? parent->left : parent->right) = e;
        for (int i = depth - 1; i >= 0; --i) {
            Extent* n = path[i];
            const std::int32_t before = n->height;
            Extent* sub = rebalance(n);
            if (i == 0)
                root_ = sub;
            else
                (path[i - 1]->left == n ? path[i - 1]->left : path[i - 1]->right) = sub;
            // A rotation after an insert restores the subtree's old height, and above an
            // unchanged height nothing else can change.
            if (sub != n || n->height == before) break;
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
