#pragma once
// The order of the redirection map: a B+ tree from an Extent's start to the Extent. A node
// holds 30 starts with their pointers in 512 bytes, so a lookup among a million Extents
// reads three or four nodes; the leaves, linked left to right, give every Extent in start
// order.
#include <cstddef>
#include <cstdint>

#include "driver/pool.h"

namespace zv::drv {

struct Extent;

// Pool tag of the index's nodes.
inline constexpr std::uint32_t kExtentIndexTag = pool_tag('n', 'l', 't', 'x');

// No locking inside: the map lock covers it.
class ExtentIndex {
public:
    explicit ExtentIndex(Pool& pool) : pool_(pool) {}
    ~ExtentIndex() { clear(); }
    ExtentIndex(const ExtentIndex&) = delete;
    ExtentIndex& operator=(const ExtentIndex&) = delete;

    struct Node;
    // An Extent and where it lies in the leaves.
    struct Floor {
        Extent* at;
        const Node* leaf;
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

    // Adds e under e->start, which no Extent in the index has. False when a node cannot be
    // allocated: then nothing has changed.
    bool insert(Extent* e);

    // Frees every node (not the Extents); the index is empty.
    void clear();

    std::size_t nodes() const { return nodes_; }
    // Levels from the root to the leaves (0 when empty), for tests.
    int height() const { return height_; }

    static constexpr int kFanout = 30;
    static constexpr std::size_t kNodeBytes = 512;

private:
    Pool& pool_;
    Node* root_ = nullptr;
    int height_ = 0;
    std::size_t nodes_ = 0;
};

}  // namespace zv::drv
