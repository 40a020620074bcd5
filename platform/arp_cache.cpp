#include "platform/arp_cache.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace zv::platform {

void ArpCache::reload_locked() {
    std::ifstream in(table_);
    std::stringstream text;
    text << in.rdbuf();
    entries_.clear();
    for (const auto& e : parse_arp_table(text.str())) {
        const MacAddress& mac = e.mac;
        // An all-zero answer counts as none.
        if (std::all_of(mac.begin(), mac.begin() + 4, [](std::uint8_t b) { return b == 0; }))
            continue;
        entries_[e.address] = mac;
    }
    probed_.clear();
    loaded_ = std::chrono::steady_clock::now();
    ever_loaded_ = true;
}

std::optional<MacAddress> ArpCache::lookup(const std::string& ipv4) {
    std::lock_guard g(lock_);
    const auto now = std::chrono::steady_clock::now();
    if (!ever_loaded_ || now - loaded_ >= interval_) reload_locked();
    if (auto it = entries_.find(ipv4); it != entries_.end()) return it->second;
    if (probe_ && probed_.insert(ipv4).second) {
        ArpOptions o;
        o.table = "/dev/null";  // only the probe; the answer is read at the next reload
        o.wait = std::chrono::milliseconds(0);
        (void)arp_lookup(ipv4, o);
    }
    return std::nullopt;
}

}  // namespace zv::platform
