#pragma once
// Non-paged pool stand-in: every allocation of the driver core goes through a Pool, so
// tests can make any allocation fail. Tags name the owner for diagnostics.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "base/bytes.h"

namespace zv::drv {

// Four-character pool tags, as the kernel shows them: the characters in memory order.
constexpr std::uint32_t pool_tag(char a, char b, char c, char d) {
    const std::uint8_t chars[4] = {std::uint8_t(a), std::uint8_t(b), std::uint8_t(c),
                                   std::uint8_t(d)};
    return load_le32(chars);
}
static_assert(pool_tag('n', 'l', 't', ' ') == 0x20746C6E);

class Pool {
  public:
    virtual ~Pool() = default;
    // nullptr when memory is exhausted (or a test says so).
    virtual void* allocate(std::size_t bytes, std::uint32_t tag) noexcept = 0;
    virtual void release(void* p, std::uint32_t tag) noexcept = 0;
    // As allocate(), preferably close to `neighbour` (an earlier allocation of the same size
    // and tag, or nullptr), so that records walked together share pages.
    virtual void* allocate_near(std::size_t bytes, std::uint32_t tag,
                                const void* neighbour) noexcept {
        (void)neighbour;
        return allocate(bytes, tag);
    }
};

// One allocation of a Pool, owned: it goes back to its pool (with its tag) when the owner
// goes or is reset. Move-only. Empty when the pool had nothing to give.
class PoolBuffer {
  public:
    PoolBuffer() = default;
    static PoolBuffer allocate(Pool& pool, std::size_t bytes, std::uint32_t tag) noexcept {
        PoolBuffer b;
        b.data_ = static_cast<std::uint8_t*>(pool.allocate(bytes, tag));
        if (!b.data_) return b;
        b.pool_ = &pool;
        b.bytes_ = bytes;
        b.tag_ = tag;
        return b;
    }
    ~PoolBuffer() { reset(); }
    PoolBuffer(PoolBuffer&& other) noexcept
        : pool_(other.pool_), data_(other.data_), bytes_(other.bytes_), tag_(other.tag_) {
        other.pool_ = nullptr;
        other.data_ = nullptr;
        other.bytes_ = 0;
    }
    PoolBuffer& operator=(PoolBuffer&& other) noexcept {
        if (this != &other) {
            reset();
            pool_ = other.pool_;
            data_ = other.data_;
            bytes_ = other.bytes_;
            tag_ = other.tag_;
            other.pool_ = nullptr;
            other.data_ = nullptr;
            other.bytes_ = 0;
        }
        return *this;
    }
    PoolBuffer(const PoolBuffer&) = delete;
    PoolBuffer& operator=(const PoolBuffer&) = delete;

    // Gives the bytes back; empty afterwards.
    void reset() noexcept {
        if (data_) pool_->release(data_, tag_);
        pool_ = nullptr;
        data_ = nullptr;
        bytes_ = 0;
    }

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return bytes_; }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    Pool* pool_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::size_t bytes_ = 0;
    std::uint32_t tag_ = 0;
};

// The pool a volume host runs on: the process heap. Fails only when the heap does.
class HeapPool final : public Pool {
  public:
    void* allocate(std::size_t bytes, std::uint32_t tag) noexcept override;
    void release(void* p, std::uint32_t tag) noexcept override;
};

// The heap, except for records of one size and tag (the extent map's nodes), which come from
// 2 MiB chunks cut into 4 KiB blocks. A record asked for near another goes into that one's
// block while it has room, else into the block being filled, so that records walked together
// can share a page. Chunks go back to the heap once all their records are freed.
class SlabPool final : public Pool {
  public:
    // Called once for every new chunk, e.g. to ask the system for huge pages.
    using ChunkAdvice = void (*)(void* chunk, std::size_t bytes);
    static constexpr std::size_t kChunkBytes = std::size_t(2) << 20;
    static constexpr std::size_t kBlockBytes = 4096;

    // Records of `record_bytes` tagged `record_tag` come from slabs (any other size with that
    // tag fails); sizes that are no multiple of 16 or larger than half a block stay on the heap.
    SlabPool(std::size_t record_bytes, std::uint32_t record_tag, ChunkAdvice advice = nullptr);
    ~SlabPool() override;
    SlabPool(const SlabPool&) = delete;
    SlabPool& operator=(const SlabPool&) = delete;

    void* allocate(std::size_t bytes, std::uint32_t tag) noexcept override;
    void release(void* p, std::uint32_t tag) noexcept override;
    // `neighbour` must be nullptr or a live record of this pool.
    void* allocate_near(std::size_t bytes, std::uint32_t tag,
                        const void* neighbour) noexcept override;

    std::size_t records_per_block() const { return per_block_; }
    std::size_t chunks() const;
    std::size_t records() const;

    struct Block;
    struct Chunk;

  private:
    void* take(Block& block);
    Block* fresh_block();

    const std::size_t record_bytes_;
    const std::uint32_t tag_;
    const ChunkAdvice advice_;
    std::size_t per_block_;
    mutable std::mutex m_;
    Chunk* chunks_ = nullptr;   // every chunk, most recent first
    Chunk* current_ = nullptr;  // where fresh blocks come from first
    Block* open_ = nullptr;     // the block records without a neighbour with room go to
    std::size_t chunk_count_ = 0;
    std::size_t record_count_ = 0;
};

}  // namespace zv::drv
