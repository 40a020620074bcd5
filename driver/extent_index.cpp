#include "driver/extent_index.h"

#include <cstdint>

namespace zv::drv {

// An inner node: entries sorted by key, slots past `count` hold the largest key. ptr[i] is
// a child whose starts are all >= key[i] and < key[i + 1]; the first node of each level has
// the smallest key first, as smaller starts may come later. `next` links the nodes of one
// level from left to right.
struct ExtentIndex::Node {
    std::int32_t count;
    Node* next;
    std::int64_t key[32];  // two slots more than entries: the search reads 32
    void* ptr[kFanout];    // Nodes, or Leaves one level above the leaves
};
static_assert(sizeof(ExtentIndex::Node) == ExtentIndex::kNodeBytes, "a node is eight cache lines");

// A leaf: its Extents sorted by start; slots past `count` hold the largest start.
struct ExtentIndex::Leaf {
    std::int32_t count;
    Leaf* next;
    Extent e[kLeafExtents];
};
static_assert(sizeof(ExtentIndex::Leaf) <= ExtentIndex::kNodeBytes,
              "a leaf fits a node's allocation");

namespace {

using Node = ExtentIndex::Node;
using Leaf = ExtentIndex::Leaf;

// Far more levels than 2^63 Extents need: every node but the last of its level holds at
// least half its entries.
constexpr int kMaxLevels = 24;

constexpr Extent kNoExtent{INT64_MAX, 0, 0};

// Asks for all of a node's lines at once, so a node far from the caches costs one memory
// latency, not one per step of the search.
inline void prefetch(const void* n) {
    const char* p = static_cast<const char*>(n);
#pragma GCC unroll 8
    for (std::size_t off = 0; off < ExtentIndex::kNodeBytes; off += 64) __builtin_prefetch(p + off);
}

// Index of the last entry with key <= c, or -1 (never in an inner node: the first inner node
// of a level starts with the smallest key, and a search only enters another with c >= its
// first key). A count over every slot: no branch to mispredict and no load waiting for the
// one before.
inline int last_le(const Node* n, std::int64_t c) {
    // Two halvings to a window of eight, then a count over it: the keys before the window
    // are <= c, those after it are not.
    int base = n->key[15] <= c ? 16 : 0;
    base += n->key[base + 7] <= c ? 8 : 0;
    int a = 0, b = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 8; i += 2) {
        a += n->key[base + i] <= c;
        b += n->key[base + i + 1] <= c;
    }
    const int below = base + a + b;
    return (below < n->count ? below : n->count) - 1;
}

// The same for a leaf's Extents: the index of the last one starting at or before c, or -1.
inline int last_le(const Leaf* l, std::int64_t c) {
    int a = 0, b = 0;
#pragma GCC unroll 10
    for (int i = 0; i < ExtentIndex::kLeafExtents; i += 2) {
        a += l->e[i].start <= c;
        b += l->e[i + 1].start <= c;
    }
    const int below = a + b;
    return (below < l->count ? below : l->count) - 1;
}

inline void insert_at(Node* n, int where, std::int64_t key, void* ptr) {
    for (int i = n->count; i > where; --i) {
        n->key[i] = n->key[i - 1];
        n->ptr[i] = n->ptr[i - 1];
    }
    n->key[where] = key;
    n->ptr[where] = ptr;
    ++n->count;
}

inline Extent* insert_at(Leaf* l, int where, const Extent& x) {
    for (int i = l->count; i > where; --i) l->e[i] = l->e[i - 1];
    l->e[where] = x;
    ++l->count;
    return &l->e[where];
}

inline Node* fresh_node(void* mem) {
    Node* n = static_cast<Node*>(mem);
    n->count = 0;
    n->next = nullptr;
    for (std::int64_t& k : n->key) k = INT64_MAX;
    return n;
}

inline Leaf* fresh_leaf(void* mem) {
    Leaf* l = static_cast<Leaf*>(mem);
    l->count = 0;
    l->next = nullptr;
    for (Extent& x : l->e) x = kNoExtent;
    return l;
}

// Where a split cuts a full node of `count` entries that takes a new one at `where`. At the
// right end of a level (ascending inserts) the left node stays full, so a map built in order
// fills its nodes.
inline int split_point(int where, int count, bool last) {
    return where == count && last ? count : count / 2;
}

}  // namespace

ExtentIndex::Floor ExtentIndex::floor(std::int64_t c) const {
    const void* n = root_;
    if (!n) return Floor{nullptr, nullptr, -1};
    for (int level = height_; level > 1; --level) {
        const Node* inner = static_cast<const Node*>(n);
        n = inner->ptr[last_le(inner, c)];
        prefetch(n);
    }
    const Leaf* l = static_cast<const Leaf*>(n);
    const int i = last_le(l, c);
    return Floor{i >= 0 ? const_cast<Extent*>(&l->e[i]) : nullptr, l, i};
}

Extent* ExtentIndex::after(const Floor& f) {
    if (!f.leaf) return nullptr;
    if (f.index + 1 < f.leaf->count) return const_cast<Extent*>(&f.leaf->e[f.index + 1]);
    return f.leaf->next ? const_cast<Extent*>(&f.leaf->next->e[0]) : nullptr;
}

ExtentIndex::Floor ExtentIndex::first() const {
    const void* n = root_;
    if (!n) return Floor{nullptr, nullptr, -1};
    for (int level = height_; level > 1; --level) n = static_cast<const Node*>(n)->ptr[0];
    const Leaf* l = static_cast<const Leaf*>(n);
    return Floor{l->count > 0 ? const_cast<Extent*>(&l->e[0]) : nullptr, l, 0};
}

void ExtentIndex::step(Floor& f) {
    if (!f.leaf) return;
    if (++f.index >= f.leaf->count) {
        f.leaf = f.leaf->next;
        f.index = 0;
    }
    f.at = f.leaf ? const_cast<Extent*>(&f.leaf->e[f.index]) : nullptr;
}

Extent* ExtentIndex::insert(const Extent& x) {
    const std::int64_t key = x.start;
    if (!root_) {
        void* mem = pool_.allocate(kNodeBytes, kExtentIndexTag);
        if (!mem) return nullptr;
        Leaf* l = fresh_leaf(mem);
        root_ = l;
        height_ = 1;
        ++nodes_;
        return insert_at(l, 0, x);
    }

    Node* path[kMaxLevels];
    int taken[kMaxLevels];
    int depth = 0;
    void* n = root_;
    for (int level = height_; level > 1; --level) {
        Node* inner = static_cast<Node*>(n);
        const int i = last_le(inner, key);
        path[depth] = inner;
        taken[depth] = i;
        ++depth;
        n = inner->ptr[i];
    }
    Leaf* leaf = static_cast<Leaf*>(n);
    const int where = last_le(leaf, key) + 1;
    if (leaf->count < kLeafExtents) return insert_at(leaf, where, x);

    // Every node this insert splits, and a new root if the old one splits, is allocated
    // before anything changes: a failure leaves the index as it was.
    int need = 1;
    for (int d = depth - 1; d >= 0 && path[d]->count == kFanout; --d) ++need;
    if (need == depth + 1) {
        if (height_ == kMaxLevels) return nullptr;
        ++need;
    }
    void* spare[kMaxLevels + 1];
    for (int s = 0; s < need; ++s) {
        spare[s] = pool_.allocate(kNodeBytes, kExtentIndexTag);
        if (!spare[s]) {
            while (s > 0) pool_.release(spare[--s], kExtentIndexTag);
            return nullptr;
        }
    }
    nodes_ += std::size_t(need);

    // The leaf splits.
    Leaf* right = fresh_leaf(spare[0]);
    const int mid = split_point(where, leaf->count, !leaf->next);
    for (int i = mid; i < leaf->count; ++i) {
        right->e[right->count++] = leaf->e[i];
        leaf->e[i] = kNoExtent;
    }
    leaf->count = mid;
    right->next = leaf->next;
    leaf->next = right;
    Extent* const placed =
        where >= mid ? insert_at(right, where - mid, x) : insert_at(leaf, where, x);

    // The new right node goes into the level above, which may split in turn.
    std::int64_t k = right->e[0].start;
    void* left = leaf;
    void* ptr = right;
    int s = 1;
    for (int d = depth - 1; d >= 0; --d) {
        Node* cur = path[d];
        const int at = taken[d] + 1;
        if (cur->count < kFanout) {
            insert_at(cur, at, k, ptr);
            return placed;
        }
        Node* r = fresh_node(spare[s++]);
        const int m = split_point(at, cur->count, !cur->next);
        for (int i = m; i < cur->count; ++i) {
            r->key[r->count] = cur->key[i];
            r->ptr[r->count++] = cur->ptr[i];
            cur->key[i] = INT64_MAX;
        }
        cur->count = m;
        r->next = cur->next;
        cur->next = r;
        if (at >= m)
            insert_at(r, at - m, k, ptr);
        else
            insert_at(cur, at, k, ptr);
        k = r->key[0];
        left = cur;
        ptr = r;
    }
    // The root split: a new root above its two halves.
    Node* root = fresh_node(spare[s]);
    insert_at(root, 0, INT64_MIN, left);
    insert_at(root, 1, k, ptr);
    root_ = root;
    ++height_;
    return placed;
}

void ExtentIndex::clear() {
    // Level by level from the left: the first child of a level's first node is the first
    // node of the level below.
    void* level = root_;
    for (int h = height_; h > 1; --h) {
        Node* n = static_cast<Node*>(level);
        level = n->ptr[0];
        while (n) {
            Node* next = n->next;
            pool_.release(n, kExtentIndexTag);
            n = next;
        }
    }
    for (Leaf* l = height_ > 0 ? static_cast<Leaf*>(level) : nullptr; l;) {
        Leaf* next = l->next;
        pool_.release(l, kExtentIndexTag);
        l = next;
    }
    root_ = nullptr;
    height_ = 0;
    nodes_ = 0;
}

}  // namespace zv::drv
