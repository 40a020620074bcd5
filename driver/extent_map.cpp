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

// Rotations keep the parent links inside the subtree; the caller links the new subtree root
// to the old one's parent.
Extent* rotate_right(Extent* n) {
    Extent* l = n->left;
    n->left = l->right;
    if (n->left) n->left->parent = n;
    l->right = n;
    n->parent = l;
    update_height(n);
    update_height(l);
    return l;
}

Extent* rotate_left(Extent* n) {
    Extent* r = n->right;
    n->right = r->left;
    if (n->right) n->right->parent = n;
    r->left = n;
    n->parent = r;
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
        if (height_of(n->left->right) > height_of(n->left->left)) {
            n->left = rotate_left(n->left);
            n->left->parent = n;
        }
        return rotate_right(n);
    }
    if (diff < -1) {
        if (height_of(n->right->left) > height_of(n->right->right)) {
            n->right = rotate_right(n->right);
            n->right->parent = n;
        }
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
    // the tree and the pool as they were. The new Extent becomes a leaf whose parent is its
    // neighbour below (when that one has no right child) or its neighbour above.
    Extent* below = nullptr;  // greatest start < start
    Extent* next = nullptr;   // smallest start > start
    Extent* parent = nullptr;
    if (index_.usable()) {
        const ExtentIndex::Floor f = index_.floor(start);
        if (f.at && contains(f.at, start))
            bug_check(kBugCheckDriverInternal, kExtentInsertStop, 0,
                      reinterpret_cast<std::uintptr_t>(f.at), static_cast<std::uintptr_t>(start));
        below = f.at;
        next = ExtentIndex::after(f);
        parent = below && !below->right ? below : next;
    } else {
        int depth = 0;
        for (Extent* n = root_; n;) {
            if (contains(n, start))
                bug_check(kBugCheckDriverInternal, kExtentInsertStop, 0,
                          reinterpret_cast<std::uintptr_t>(n), static_cast<std::uintptr_t>(start));
            if (++depth > ExtentMap::kMaxDepth)
                bug_check(kBugCheckDriverInternal, kExtentInsertStop, 2,
                          reinterpret_cast<std::uintptr_t>(n), static_cast<std::uintptr_t>(start));
            parent = n;
            if (start < n->start) {
                next = n;
                n = n->left;
            } else {
                n = n->right;
            }
        }
    }
    // A range that is empty or runs into the next Extent would overlap it and send reads of
    // those clusters to the wrong place: stop rather than corrupt the volume.
    if (count < 1 || (next && count > next->start - start))
        bug_check(kBugCheckDriverInternal, kExtentInsertStop, 1,
                  reinterpret_cast<std::uintptr_t>(next), static_cast<std::uintptr_t>(start));

    void* mem = pool_.allocate_near(sizeof(Extent), kExtentTag, parent);
    if (!mem) return nullptr;
    Extent* e = static_cast<Extent*>(mem);
    *e = Extent{nullptr, nullptr, parent, 0, 0, start, count, start, 0};

    if (!parent) {
        root_ = e;
    } else {
        (start < parent->start ? parent->left : parent->right) = e;
        for (Extent* n = parent; n;) {
            Extent* up = n->parent;
            const std::int32_t before = n->height;
            Extent* sub = rebalance(n);
            sub->parent = up;
            if (!up)
                root_ = sub;
            else
                (up->left == n ? up->left : up->right) = sub;
            // A rotation after an insert restores the subtree's old height, and above an
            // unchanged height nothing else can change.
            if (sub != n || n->height == before) break;
            n = up;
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
