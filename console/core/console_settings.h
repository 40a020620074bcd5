#pragma once
// What the console core is started with: its database file, its network ends and its seams.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "console/core/network.h"
#include "console/core/wake_on_lan.h"

namespace zv::console {

using ArpResolver = std::function<std::optional<Mac>(const std::string& ipv4)>;

struct ConsoleSettings {
    std::filesystem::path database;
    // The address the PCs answer to; empty = the host's first address that is not loopback.
    std::string reply_address;
    Endpoint status_broadcast{"255.255.255.255", kCommandPort};
    std::uint16_t command_port = kCommandPort;
    // Wake-on-LAN target for groups that name none of their own.
    Endpoint wake_target{kWakeBroadcast, kWakePort};
    StatusListener::Options listener;
    std::chrono::milliseconds poll_interval{5000};
    // MAC of a known station's address; empty = the neighbour table (ArpCache), no wait.
    ArpResolver arp;
    // The debug channel ("TCP Execute, PC name: ..."); empty = silent.
    std::function<void(const std::string&)> debug;
};

}  // namespace zv::console
