#include "driver/extent_index.h"

#include "driver/extent_map.h"

#include <cstdint>

namespace zv::drv {

// Entries sorted by key; slots past `count` hold the largest key. In a leaf, ptr[i] is the
// Extent starting at key[i]. In an inner node, ptr[i] is a child whose keys are all >= key[i]
// and < key[i + 1]; the first inner node of each level has the smallest key first, as
// smaller starts may come later. `next` links the nodes of one level from left to right.
struct ExtentIndex::Node {
    std::int32_t count;
    std::int32_t leaf;
    std::int64_t key[32];  // two slots more than entries: the search reads 32
    void* ptr[kFanout];
    Node* next;
};
static_assert(sizeof(ExtentIndex::Node) == ExtentIndex::kNodeBytes, "a node is eight cache lines");

namespace {

using Node = ExtentIndex::Node;

// Far more levels than 2^63 Extents need: every node but the last of its level holds at
// least half the fanout.
constexpr int kMaxLevels = 24;

// Asks for all of a node's lines at once, so a node far from the caches costs one memory
// latency, not one per step of the search.
inline void prefetch(const Node* n) {
    const char* p = reinterpret_cast<const char*>(n);
#pragma GCC unroll 8
    for (std::size_t off = 0; off < sizeof(Node); off += 64) __builtin_prefetch(p + off);
    __builtin_prefetch(p + sizeof(Node) - 1);
}

// Index of the last entry with key <= c, or -1 (never in an inner node: the first inner node
// of a level starts with the smallest key, and a search only enters another with c >= its
// first key). A count over every slot: no branch to
// mispredict and no load waiting for the one before.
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

inline void insert_at(Node* n, int where, std::int64_t key, void* ptr) {
    for (int i = n->count; i > where; --i) {
        n->key[i] = n->key[i - 1];
        n->ptr[i] = n->ptr[i - 1];
    }
    n->key[where] = key;
    n->ptr[where] = ptr;
    ++n->count;
}

inline Node* fresh(void* mem, bool leaf) {
    Node* n = static_cast<Node*>(mem);
    n->count = 0;
    n->leaf = leaf ? 1 : 0;
    for (std::int64_t& k : n->key) k = INT64_MAX;
    n->next = nullptr;
    return n;
}

}  // namespace

ExtentIndex::Floor ExtentIndex::floor(std::int64_t c) const {
    const Node* n = root_;
    if (!n) return Floor{nullptr, nullptr, -1};
    for (int level = height_; level > 1; --level) {
        n = static_cast<const Node*>(n->ptr[last_le(n, c)]);
        prefetch(n);
    }
    const int i = last_le(n, c);
    return Floor{i >= 0 ? static_cast<Extent*>(n->ptr[i]) : nullptr, n, i};
}

Extent* ExtentIndex::after(const Floor& f) {
    if (!f.leaf) return nullptr;
    if (f.index + 1 < f.leaf->count) return static_cast<Extent*>(f.leaf->ptr[f.index + 1]);
    return f.leaf->next ? static_cast<Extent*>(f.leaf->next->ptr[0]) : nullptr;
}

ExtentIndex::Floor ExtentIndex::first() const {
    const Node* n = root_;
    if (!n) return Floor{nullptr, nullptr, -1};
    for (int level = height_; level > 1; --level) n = static_cast<const Node*>(n->ptr[0]);
    return Floor{n->count > 0 ? static_cast<Extent*>(n->ptr[0]) : nullptr, n, 0};
}

void ExtentIndex::step(Floor& f) {
    if (!f.leaf) return;
    if (++f.index >= f.leaf->count) {
        f.leaf = f.leaf->next;
        f.index = 0;
    }
    f.at = f.leaf ? static_cast<Extent*>(f.leaf->ptr[f.index]) : nullptr;
}

bool ExtentIndex::insert(Extent* e) {
    const std::int64_t key = e->start;
    if (!root_) {
        void* mem = pool_.allocate(sizeof(Node), kExtentIndexTag);
        if (!mem) return false;
        root_ = fresh(mem, true);
        insert_at(root_, 0, key, e);
        height_ = 1;
        ++nodes_;
        return true;
    }

    Node* path[kMaxLevels];
    int taken[kMaxLevels];
    int depth = 0;
    Node* n = root_;
    for (int level = height_; level > 1; --level) {
        const int i = last_le(n, key);
        path[depth] = n;
        taken[depth] = i;
        ++depth;
        n = static_cast<Node*>(n->ptr[i]);
    }

    // Every node this insert splits, and a new root if the old one splits, is allocated
    // before anything changes: a failure leaves the index as it was.
    int need = 0;
    if (n->count == kFanout) {
        need = 1;
        for (int d = depth - 1; d >= 0 && path[d]->count == kFanout; --d) ++need;
        if (need == depth + 1) {
            if (height_ == kMaxLevels) return false;
            ++need;
        }
    }
    Node* spare[kMaxLevels + 1];
    for (int s = 0; s < need; ++s) {
        spare[s] = static_cast<Node*>(pool_.allocate(sizeof(Node), kExtentIndexTag));
        if (!spare[s]) {
            while (s > 0) pool_.release(spare[--s], kExtentIndexTag);
            return false;
        }
    }
    nodes_ += std::size_t(need);

    Node* cur = n;
    std::int64_t k = key;
    void* ptr = e;
    int where = last_le(n, key) + 1;
    int d = depth;
    int s = 0;
    for (;;) {
        if (cur->count < kFanout) {
            insert_at(cur, where, k, ptr);
            return true;
        }
        // Split. At the right end of a level (ascending inserts) the left node stays full,
        // so a map built in order fills its nodes.
        Node* right = fresh(spare[s++], cur->leaf != 0);
        const int mid = where == cur->count && !cur->next ? cur->count : cur->count / 2;
        for (int i = mid; i < cur->count; ++i) {
            right->key[right->count] = cur->key[i];
            right->ptr[right->count++] = cur->ptr[i];
            cur->key[i] = INT64_MAX;
        }
        cur->count = mid;
        right->next = cur->next;
        cur->next = right;
        if (where >= mid)
            insert_at(right, where - mid, k, ptr);
        else
            insert_at(cur, where, k, ptr);
        k = right->key[0];
        ptr = right;
        if (d == 0) {
            Node* root = fresh(spare[s++], false);
            insert_at(root, 0, INT64_MIN, cur);
            insert_at(root, 1, k, right);
            root_ = root;
            ++height_;
            return true;
        }
        --d;
        cur = path[d];
        where = taken[d] + 1;
    }
}

void ExtentIndex::clear() {
    // Level by level from the left: the first child of a level's first node is the first
    // node of the level below.
    for (Node* level = root_; level;) {
        Node* below = level->leaf ? nullptr : static_cast<Node*>(level->ptr[0]);
        for (Node* n = level; n;) {
            Node* next = n->next;
            pool_.release(n, kExtentIndexTag);
            n = next;
        }
        level = below;
    }
    root_ = nullptr;
    height_ = 0;
    nodes_ = 0;
}

}  // namespace zv::drv
