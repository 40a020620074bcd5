#pragma once
// Non-paged pool stand-in: every allocation of the driver core goes through a Pool, so
// tests can make any allocation fail. Tags name the owner for diagnostics.
#include <cstddef>
#include <cstdint>

namespace zv::drv {

// Four-character pool tags, as the kernel shows them.
constexpr std::uint32_t pool_tag(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | (std::uint32_t(std::uint8_t(b)) << 8) |
           (std::uint32_t(std::uint8_t(c)) << 16) | (std::uint32_t(std::uint8_t(d)) << 24);
}

class Pool {
public:
    virtual ~Pool() = default;
    // nullptr when memory is exhausted (or a test says so).
    virtual void* allocate(std::size_t bytes, std::uint32_t tag) noexcept = 0;
    virtual void release(void* p, std::uint32_t tag) noexcept = 0;
};

// The pool a volume host runs on: the process heap. Fails only when the heap does.
class HeapPool final : public Pool {
public:
    void* allocate(std::size_t bytes, std::uint32_t tag) noexcept override;
    void release(void* p, std::uint32_t tag) noexcept override;
};

}  // namespace zv::drv
