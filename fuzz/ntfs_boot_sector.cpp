// Boot sector of an unknown volume, seen by devices of both common sector sizes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/ntfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    for (std::uint32_t sector : {512u, 4096u, 0u}) {
        const auto r = zv::drv::ntfs::check_boot_sector(bytes, sector);
        if (r.code == zv::drv::kNoError && (r.geometry.record_size < 512 || r.geometry.record_size > 65024 ||
                            r.geometry.sectors_per_cluster == 0))
            __builtin_trap();
    }
    return 0;
}
