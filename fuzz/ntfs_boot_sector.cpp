// Boot sector of an unknown volume, seen by devices of both common sector sizes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/ntfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    for (std::uint32_t sector : {512u, 4096u, 0u}) {
        const auto g = zv::drv::ntfs::check_boot_sector(bytes, sector);
        if (g && (g->record_size < 512 || g->record_size > 65024 || g->sectors_per_cluster == 0))
            __builtin_trap();
    }
    return 0;
}
