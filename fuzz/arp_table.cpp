// The neighbour table as the kernel (or anything posing as it) writes it: every entry
// returned is complete, has a valid address and a non-zero MAC that formats back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/system_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& e : zv::platform::parse_arp_table(text)) {
        if (e.address.empty() || e.address.size() > 15) std::abort();
        std::string mac = zv::platform::mac_text(e.mac);
        if (mac.size() != 17) std::abort();
        bool zero = true;
        for (auto b : e.mac) zero = zero && b == 0;
        if (zero) std::abort();
    }
    if (auto m = zv::platform::parse_mac(text)) {
        std::string back = zv::platform::mac_text(*m);
        for (char& c : back)
            if (c == '-') c = ':';
        if (back.size() != 17) std::abort();
    }
    return 0;
}
