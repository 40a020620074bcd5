#pragma once
// The pool a volume host gives its filter: the heap, with the extent map's nodes in slabs
// on huge pages where the system grants them.
#include <memory>

#include "driver/pool.h"

namespace zv::host {

std::unique_ptr<drv::SlabPool> make_volume_pool();

}  // namespace zv::host
