// A whole disk's first sectors as they come: the bytes are the disk (its size is theirs),
// read with both common sector sizes. Every read must lie inside them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/partition_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const zv::drv::disk::ReadAt read = [&](std::uint64_t offset, std::span<std::uint8_t> out) {
        if (offset > size || out.size() > size - offset) __builtin_trap();
        std::memcpy(out.data(), data + offset, out.size());
        return true;
    };
    for (std::uint32_t sector : {512u, 4096u}) {
        const auto layout = zv::drv::disk::read_layout(read, size, sector);
        if (!layout) continue;
        for (const auto& p : layout->partitions)
            if (p.offset > size || p.size > size - p.offset) __builtin_trap();
    }
    return 0;
}
