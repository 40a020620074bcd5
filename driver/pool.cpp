#include "driver/pool.h"

#include <cstdint>
#include <cstdlib>

namespace zv::drv {

// The one place that models the non-paged pool.
void* HeapPool::allocate(std::size_t bytes, std::uint32_t) noexcept {
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void HeapPool::release(void* p, std::uint32_t) noexcept { std::free(p); }

// --- SlabPool ------------------------------------------------------------------------------
//
// A chunk's first block holds its header; every other block starts with a Block header
// followed by its records. Records freed go onto their block's free list; a block whose
// records are all free goes back to its chunk, and a chunk whose blocks are all free goes
// back to the heap.

struct SlabPool::Block {
    void* free_list;       // freed records of this block
    std::uint32_t used;    // records handed out
    std::uint32_t bumped;  // records ever cut from the block since it was last empty
    Block* next_empty;     // in the chunk's list of empty blocks
};

struct SlabPool::Chunk {
    Chunk* prev;
    Chunk* next;
    Block* empty;          // blocks handed out once and free again
    std::uint32_t unused;  // index of the first block never handed out
    std::uint32_t used_blocks;
};

namespace {

constexpr std::uint32_t kBlocksPerChunk = SlabPool::kChunkBytes / SlabPool::kBlockBytes;
static_assert(sizeof(SlabPool::Block) <= 32 && sizeof(SlabPool::Chunk) <= SlabPool::kBlockBytes);
constexpr std::size_t kBlockHeader = 32;

template <class T>
T* base_of(const void* p, std::size_t alignment) {
    return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(p) &
                                ~(std::uintptr_t(alignment) - 1));
}

std::uint8_t* records_of(SlabPool::Block& b) {
    return reinterpret_cast<std::uint8_t*>(&b) + kBlockHeader;
}

}  // namespace

SlabPool::SlabPool(std::size_t record_bytes, std::uint32_t record_tag, ChunkAdvice advice)
    : record_bytes_(record_bytes < sizeof(void*) ? sizeof(void*) : record_bytes),
      tag_(record_tag),
      advice_(advice),
      per_block_((kBlockBytes - kBlockHeader) / (record_bytes_ ? record_bytes_ : 1)) {
    // Records alike in size to a block or larger gain nothing here: every one goes to the heap.
    if (record_bytes > (kBlockBytes - kBlockHeader) / 2) per_block_ = 0;
    // Records are cut at multiples of their size: keep them aligned for any scalar.
    if (record_bytes_ % alignof(std::max_align_t)) per_block_ = 0;
}

SlabPool::~SlabPool() {
    // Whatever the owner did not give back goes with the pool.
    while (Chunk* c = chunks_) {
        chunks_ = c->next;
        std::free(c);
    }
}

std::size_t SlabPool::chunks() const {
    std::lock_guard g(m_);
    return chunk_count_;
}

std::size_t SlabPool::records() const {
    std::lock_guard g(m_);
    return record_count_;
}

void* SlabPool::take(Block& b) {
    void* r;
    if (b.free_list) {
        r = b.free_list;
        b.free_list = *static_cast<void**>(r);
    } else {
        r = records_of(b) + std::size_t(b.bumped) * record_bytes_;
        ++b.bumped;
    }
    ++b.used;
    ++record_count_;
    return r;
}

SlabPool::Block* SlabPool::fresh_block() {
    auto from = [](Chunk* c) -> Block* {
        if (Block* b = c->empty) {
            c->empty = b->next_empty;
            ++c->used_blocks;
            return b;
        }
        if (c->unused < kBlocksPerChunk) {
            auto* b = reinterpret_cast<Block*>(reinterpret_cast<std::uint8_t*>(c) +
                                               c->unused * kBlockBytes);
            ++c->unused;
            ++c->used_blocks;
            *b = Block{nullptr, 0, 0, nullptr};
            return b;
        }
        return nullptr;
    };
    if (current_)
        if (Block* b = from(current_)) return b;
    for (Chunk* c = chunks_; c; c = c->next)
        if (Block* b = from(c)) {
            current_ = c;
            return b;
        }
    void* mem = std::aligned_alloc(kChunkBytes, kChunkBytes);
    if (!mem) return nullptr;
    if (advice_) advice_(mem, kChunkBytes);
    auto* c = static_cast<Chunk*>(mem);
    *c = Chunk{nullptr, chunks_, nullptr, 1, 0};
    if (chunks_) chunks_->prev = c;
    chunks_ = c;
    current_ = c;
    ++chunk_count_;
    return from(c);
}

void* SlabPool::allocate(std::size_t bytes, std::uint32_t tag) noexcept {
    return allocate_near(bytes, tag, nullptr);
}

void* SlabPool::allocate_near(std::size_t bytes, std::uint32_t tag,
                              const void* neighbour) noexcept {
    if (tag != tag_ || per_block_ == 0) return std::malloc(bytes == 0 ? 1 : bytes);
    // release() tells records by their tag alone, so the tag is never lent to other sizes.
    if (bytes != record_bytes_) return nullptr;
    std::lock_guard g(m_);
    if (neighbour) {
        Block& b = *base_of<Block>(neighbour, kBlockBytes);
        if (b.free_list || b.bumped < per_block_) return take(b);
    }
    // Otherwise the block being filled, so that no block is left mostly empty.
    if (open_ && (open_->free_list || open_->bumped < per_block_)) return take(*open_);
    open_ = fresh_block();
    return open_ ? take(*open_) : nullptr;
}

void SlabPool::release(void* p, std::uint32_t tag) noexcept {
    if (!p) return;
    if (tag != tag_ || per_block_ == 0) {
        std::free(p);
        return;
    }
    std::lock_guard g(m_);
    Block& b = *base_of<Block>(p, kBlockBytes);
    *static_cast<void**>(p) = b.free_list;
    b.free_list = p;
    --record_count_;
    if (--b.used != 0) return;
    Chunk* c = base_of<Chunk>(p, kChunkBytes);
    if (--c->used_blocks == 0) {
        // Nothing left in the chunk: back to the heap.
        (c->prev ? c->prev->next : chunks_) = c->next;
        if (c->next) c->next->prev = c->prev;
        if (current_ == c) current_ = chunks_;
        if (open_ && base_of<Chunk>(open_, kChunkBytes) == c) open_ = nullptr;
        --chunk_count_;
        std::free(c);
        return;
    }
    if (open_ == &b) open_ = nullptr;
    b = Block{nullptr, 0, 0, c->empty};
    c->empty = &b;
}

}  // namespace zv::drv
