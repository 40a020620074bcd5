#pragma once
// The pool the tests hand the driver: counts what is outstanding per tag, catches tag
// mismatches and fails any allocation on demand.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "driver/pool.h"

namespace zv::drv {

// Pool that counts what is outstanding per tag and fails on demand. Thread-safe.
class CountingPool final : public Pool {
  public:
    CountingPool() = default;
    ~CountingPool() override;
    CountingPool(const CountingPool&) = delete;
    CountingPool& operator=(const CountingPool&) = delete;

    void* allocate(std::size_t bytes, std::uint32_t tag) noexcept override;
    void release(void* p, std::uint32_t tag) noexcept override;

    // Allocations with `tag` (0: any tag): let `skip` succeed, then fail the next `count`
    // (negative: fail every one after that). Replaces any earlier rule.
    void fail(std::uint32_t tag, std::int64_t skip, std::int64_t count);
    void clear_failures();

    std::size_t outstanding() const;
    std::size_t outstanding(std::uint32_t tag) const;
    std::size_t outstanding_bytes() const;
    std::uint64_t failures() const;
    // A release whose tag differs from its allocation's, or of an unknown pointer.
    std::uint64_t tag_mismatches() const;

  private:
    struct Block {
        std::uint32_t tag;
        std::size_t bytes;
    };
    mutable std::mutex m_;
    std::unordered_map<void*, Block> live_;
    std::uint32_t fail_tag_ = 0;
    std::int64_t fail_skip_ = 0;
    std::int64_t fail_count_ = 0;
    bool fail_armed_ = false;
    std::uint64_t failures_ = 0;
    std::uint64_t mismatches_ = 0;
};

}  // namespace zv::drv
