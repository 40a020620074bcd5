#include "driver/pool.h"

#include <cstdlib>

namespace zv::drv {

// The one place that models the non-paged pool.
void* HeapPool::allocate(std::size_t bytes, std::uint32_t) noexcept {
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void HeapPool::release(void* p, std::uint32_t) noexcept { std::free(p); }

}  // namespace zv::drv
