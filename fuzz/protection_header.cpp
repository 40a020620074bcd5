// The settings sector of the header cluster: decode, encode back, decode again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/protection_header.h"

using zv::drv::ProtectionHeader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::uint8_t> sector(data, data + size);
    ProtectionHeader h;
    if (ProtectionHeader::decode(sector, h) != zv::drv::kNoError) return 0;
    std::vector<std::uint8_t> again(size < 512 ? 512 : size);
    if (!h.encode(again)) __builtin_trap();
    ProtectionHeader back;
    if (ProtectionHeader::decode(again, back) != zv::drv::kNoError || !(back == h))
        __builtin_trap();
    zv::drv::evaluate_mode_at_start(h.mode, h.argument, h.argument ^ 0x5555);
    return 0;
}
