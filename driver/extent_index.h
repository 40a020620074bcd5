#pragma once
// The redirection map's storage: a B+ tree of Extents ordered by start. The leaves hold the
// Extents themselves, 20 to a 512-byte node, so a lookup ends in the leaf it reads; the
// inner nodes hold 30 starts with their children's pointers, so a lookup among a million
// Extents reads three or four nodes. The leaves, linked left to right, give every Extent in
// start order.
#include <cstddef>
#include <cstdint>

#include "driver/pool.h"

namespace zv::drv {

// Cluster start + k (0 <= k < count) is stored in cluster target + k; target == start is an
// in-place Extent. Ranges of two Extents never overlap, nor do their targets.
struct Extent {
    std::int64_t start, count, target;
};
static_assert(sizeof(Extent) == 24);

// Pool tag of the index's nodes, the only memory the map takes.
inline constexpr std::uint32_t kExtentIndexTag = pool_tag('n', 'l', 't', 'x');

// No locking inside: the map lock covers it. An Extent* into the index stays valid until the
// next insert or clear(): an insert may move Extents within their leaf or into a new one.
class ExtentIndex {
  public:
    explicit ExtentIndex(Pool& pool) : pool_(pool) {}
    ~ExtentIndex() { clear(); }
    ExtentIndex(const ExtentIndex&) = delete;
    ExtentIndex& operator=(const ExtentIndex&) = delete;

    struct Node;
    struct Leaf;
    // An Extent and where it lies in the leaves.
    struct Floor {
        Extent* at;
        const Leaf* leaf;
        int index;
    };
    // The Extent with the greatest start <= c (nullptr if none), and where it lies.
    Floor floor(std::int64_t c) const;
    // The Extent after f.at in start order (the first one if f.at is nullptr), or nullptr.
    // Only while the index is unchanged since floor().
    static Extent* after(const Floor& f);
    // The first Extent in start order (at == nullptr when empty), and the step to the next
    // one (at == nullptr past the last); a walk for an index that does not change meanwhile.
    Floor first() const;
    static void step(Floor& f);

    // Adds a copy of x, whose start no Extent in the index has, and returns where it now
    // lies. nullptr when a node cannot be allocated: then nothing has changed.
    Extent* insert(const Extent& x);

    // Frees every node; the index is empty.
    void clear();

    std::size_t nodes() const { return nodes_; }
    // Levels from the root to the leaves (0 when empty), for tests.
    int height() const { return height_; }

    static constexpr int kFanout = 30;       // children of an inner node
    static constexpr int kLeafExtents = 20;  // Extents of a leaf
    static constexpr std::size_t kNodeBytes = 512;

  private:
    Pool& pool_;
    void* root_ = nullptr;  // a Leaf at height 1, else a Node
    int height_ = 0;
    std::size_t nodes_ = 0;
};

}  // namespace zv::drv
