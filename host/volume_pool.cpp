#include "host/volume_pool.h"

#include <sys/mman.h>

#include "driver/extent_map.h"

namespace zv::host {

namespace {

// A map of a million Extents spans ~100 MiB: on 4 KiB pages nearly every lookup would miss
// the TLB at its lower levels. Only advice: without huge pages the slabs still work.
void advise_huge_pages(void* chunk, std::size_t bytes) { ::madvise(chunk, bytes, MADV_HUGEPAGE); }

}  // namespace

std::unique_ptr<drv::SlabPool> make_volume_pool() {
    return std::make_unique<drv::SlabPool>(sizeof(drv::Extent), drv::kExtentTag, &advise_huge_pages);
}

}  // namespace zv::host
