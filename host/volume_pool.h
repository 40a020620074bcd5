#pragma once
// The pool a volume host gives its filter: the heap, with the extent map's nodes in slabs on
// huge pages where the system grants them.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "driver/pool.h"

namespace zv::host {

class VolumePool final : public drv::Pool {
  public:
    VolumePool();
    void* allocate(std::size_t bytes, std::uint32_t tag) noexcept override;
    void release(void* p, std::uint32_t tag) noexcept override;
    void* allocate_near(std::size_t bytes, std::uint32_t tag,
                        const void* neighbour) noexcept override;

    const drv::SlabPool& index_slabs() const { return index_; }

  private:
    drv::SlabPool index_;  // and everything else, from the heap
};

std::unique_ptr<VolumePool> make_volume_pool();

}  // namespace zv::host
