#include "driver/extent_map.h"

#include "driver/bugcheck.h"

namespace zv::drv {

namespace {

// An AVL tree of n nodes is lower than 1.45 * log2(n + 2); 96 covers any tree that fits in
// a 64-bit address space, so the insert path needs no heap and no recursion.
constexpr int kMaxDepth = 96;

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

Extent* ExtentMap::find(std::int64_t c) const {
    Extent* n = root_;
    while (n) {
        if (c < n->start)
            n = n->left;
        else if (contains(n, c))
            return n;
        else
            n = n->right;
    }
    return nullptr;
}

Extent* ExtentMap::ceiling(std::int64_t c) const {
    Extent* n = root_;
    Extent* best = nullptr;
    while (n) {
        if (c < n->start) {
            best = n;
            n = n->left;
        } else if (contains(n, c)) {
            return n;
        } else {
            n = n->right;
        }
    }
    return best;
}

Extent* ExtentMap::floor(std::int64_t c) const {
    Extent* n = root_;
    Extent* best = nullptr;
    while (n) {
        if (c < n->start) {
            n = n->left;
        } else if (contains(n, c)) {
            return n;
        } else {
            best = n;
            n = n->right;
        }
    }
    return best;
}

ExtentNeighbours ExtentMap::locate(std::int64_t c) const {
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
    Extent* path[kMaxDepth];
    int depth = 0;
    Extent* next = nullptr;  // smallest start > start: always on the search path
    for (Extent* n = root_; n;) {
        if (contains(n, start))
            bug_check(kBugCheckDriverInternal, kExtentInsertStop, 0,
                      reinterpret_cast<std::uintptr_t>(n), static_cast<std::uintptr_t>(start));
        if (depth == kMaxDepth)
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
    return e;
}

void ExtentMap::free_all() {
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
