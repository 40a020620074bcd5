#pragma once
// The neighbour table as the console asks it for every record of a known PC. Reading and
// parsing /proc/net/arp once per record would cost the size of the table each time, so the
// table is read at most once per interval and kept as a map; an address that is missing
// gets one probe datagram (so the kernel resolves it for the next round) and no wait.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/system_info.h"

namespace zv::platform {

class ArpCache {
  public:
    explicit ArpCache(std::filesystem::path table = "/proc/net/arp",
                      std::chrono::milliseconds interval = std::chrono::milliseconds(500),
                      bool probe = true)
        : table_(std::move(table)), interval_(interval), probe_(probe) {}
    std::optional<MacAddress> lookup(const std::string& ipv4);

  private:
    void reload_locked();
    std::filesystem::path table_;
    std::chrono::milliseconds interval_;
    bool probe_;
    std::mutex lock_;
    std::chrono::steady_clock::time_point loaded_{};
    bool ever_loaded_ = false;
    std::unordered_map<std::string, MacAddress> entries_;
    std::unordered_set<std::string> probed_;  // since the last reload
};

}  // namespace zv::platform
