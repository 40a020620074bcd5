#pragma once
// Non-paged pool stand-in: every allocation of the driver core goes through a Pool, so
// tests can make any allocation fail. Tags name the owner for diagnostics.
#include <cstddef>
#include <cstdint>

#include "base/bytes.h"

namespace zv::drv {

// Four-character pool tags, as the kernel shows them: the characters in memory order.
constexpr std::uint32_t pool_tag(char a, char b, char c, char d) {
    const std::uint8_t chars[4] = {std::uint8_t(a), std::uint8_t(b), std::uint8_t(c), std::uint8_t(d)};
    return load_le32(chars);
}
static_assert(pool_tag('n', 'l', 't', ' ') == 0x20746C6E);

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
