#include "host/volume_pool.h"

#include <sys/mman.h>

#include "driver/extent_map.h"

namespace zv::host {

namespace {

// A map of a million Extents spans some 35 MiB: on 4 KiB pages nearly every lookup would miss
// the TLB at its lower levels. Only advice: without huge pages the slabs still work.
void advise_huge_pages(void* chunk, std::size_t bytes) { ::madvise(chunk, bytes, MADV_HUGEPAGE); }

}  // namespace

VolumePool::VolumePool()
    : index_(drv::ExtentIndex::kNodeBytes, drv::kExtentIndexTag, &advise_huge_pages) {}

void* VolumePool::allocate(std::size_t bytes, std::uint32_t tag) noexcept {
    return index_.allocate(bytes, tag);
}

void VolumePool::release(void* p, std::uint32_t tag) noexcept { index_.release(p, tag); }

void* VolumePool::allocate_near(std::size_t bytes, std::uint32_t tag,
                                const void* neighbour) noexcept {
    return index_.allocate_near(bytes, tag, neighbour);
}

std::unique_ptr<VolumePool> make_volume_pool() { return std::make_unique<VolumePool>(); }

}  // namespace zv::host
