// The journal a commit of a whole disk's rest leaves in the station's folder, as a start
// finds it (torn, foreign or whole).
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/rest_overlay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    for (std::uint64_t disk : {std::uint64_t(1) << 20, std::uint64_t(1) << 40}) {
        const auto blocks = zv::host::parse_rest_journal(file, disk);
        if (!blocks) continue;
        for (const auto& b : *blocks)
            if (b.offset > disk || b.bytes.size() > disk - b.offset) __builtin_trap();
        if (zv::host::rest_journal_bytes(*blocks, disk).size() != size) __builtin_trap();
    }
    return 0;
}
