#pragma once
// A second way into the redirection map: a B+ tree from an Extent's start to the Extent,
// beside the AVL tree that owns the Extents. A node holds 30 starts with their pointers in
// 512 bytes, so a lookup among a million Extents reads three or four nodes instead of
// twenty scattered tree nodes. It only ever speeds lookups up: when one of its allocations
// fails it lets go of all its memory and the map walks its tree again.
#include <cstddef>
#include <cstdint>

#include "driver/pool.h"

namespace zv::drv {

struct Extent;

// Pool tag of the index's nodes.
inline constexpr std::uint32_t kExtentIndexTag = pool_tag('n', 'l', 't', 'x');

// No locking inside: the map lock covers it as it covers the tree.
class ExtentIndex {
public:
    explicit ExtentIndex(Pool& pool) : pool_(pool) {}
    ~ExtentIndex() { clear(); }
    ExtentIndex(const ExtentIndex&) = delete;
    ExtentIndex& operator=(const ExtentIndex&) = delete;

    // Whether lookups may use the index: false after an allocation failed, until clear().
    bool usable() const { return usable_; }

    struct Node;
    // The Extent with the greatest start <= c (nullptr if none), and where it lies. Only
    // while usable().
    struct Floor {
        Extent* at;
        const Node* leaf;
        int index;
    };
    Floor floor(std::int64_t c) const;
    // The Extent after f.at in start order (the first one if f.at is nullptr), or nullptr.
    // Only while the index is unchanged since floor().
    static Extent* after(const Floor& f);

    // Adds e under e->start, which no Extent in the index has. An allocation failure makes
    // the index unusable and frees it.
    void insert(Extent* e);

    // Frees every node; the index is usable again, and empty.
    void clear();

    std::size_t nodes() const { return nodes_; }
    // Levels from the root to the leaves (0 when empty), for tests.
    int height() const { return height_; }

    static constexpr int kFanout = 30;
    static constexpr std::size_t kNodeBytes = 512;

private:
    bool insert_or_fail(Extent* e);

    Pool& pool_;
    Node* root_ = nullptr;
    int height_ = 0;
    std::size_t nodes_ = 0;
    bool usable_ = true;
};

}  // namespace zv::drv
