#pragma once
// The pool a volume host gives its filter: the heap, with the extent map's nodes and the
// nodes of its lookup index in slabs on huge pages where the system grants them.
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
    void* allocate_near(std::size_t bytes, std::uint32_t tag, const void* neighbour) noexcept override;

    const drv::SlabPool& extent_slabs() const { return extents_; }
    const drv::SlabPool& index_slabs() const { return index_; }

private:
    drv::SlabPool& slabs_for(std::uint32_t tag);

    drv::SlabPool extents_;  // and everything else, from the heap
    drv::SlabPool index_;
};

std::unique_ptr<VolumePool> make_volume_pool();

}  // namespace zv::host
