#pragma once
// Facts about this machine the programs report: drives, names, addresses.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace zv::platform {

// Fixed drives: the letters whose control socket exists in RUN/volumes, in letter order,
// named "C:" and so on.
std::vector<std::string> fixed_drives(const StationPaths& paths);

// The host name; empty when it cannot be had.
std::string computer_name();

// The mount table of this process (the text of /proc/self/mountinfo); empty when unreadable.
std::string mount_table();
// USER; empty when unset.
std::string user_name(const EnvLookup& env = process_env);
// USERDOMAIN when set, else the computer name (a local account's domain).
std::string user_domain(const EnvLookup& env = process_env);

struct Ipv4Interface {
    std::string name;
    std::string address;  // dotted
    bool loopback = false;
};
// Interfaces with an IPv4 address, in the order the system lists them.
std::vector<Ipv4Interface> ipv4_interfaces();
// The first address that is not loopback; 127.0.0.1 when there is none.
std::string local_ipv4();
std::optional<std::string> ipv4_of_interface(std::string_view interface_name);
std::optional<std::string> interface_of_ipv4(std::string_view address);

using MacAddress = std::array<std::uint8_t, 6>;

// "aa-bb-cc-dd-ee-ff" (or upper case), as the records carry it.
std::string mac_text(const MacAddress& mac, bool upper_case = false);
// Reads "aa:bb:cc:dd:ee:ff" with an optional line end; nullopt for anything else.
std::optional<MacAddress> parse_mac(std::string_view text);

inline const std::filesystem::path kSysClassNet = "/sys/class/net";
// MAC of an interface from SYSFS/IF/address; nullopt for bad names or unreadable files.
std::optional<MacAddress> mac_of_interface(std::string_view interface_name,
                                           const std::filesystem::path& sysfs = kSysClassNet);
// MAC of the interface that holds a local IPv4 address (the station's bound address).
std::optional<MacAddress> mac_of_ipv4(std::string_view address,
                                      const std::filesystem::path& sysfs = kSysClassNet);
// The first interface in index order that is not loopback and has a non-zero MAC.
std::optional<MacAddress> first_mac(const std::filesystem::path& sysfs = kSysClassNet);

struct ArpEntry {
    std::string address;
    MacAddress mac{};
    std::string device;
};
// Complete entries of /proc/net/arp; malformed lines are skipped.
std::vector<ArpEntry> parse_arp_table(std::string_view text);

struct ArpOptions {
    std::filesystem::path table = "/proc/net/arp";
    // Send one UDP datagram to the address first so the kernel resolves it.
    bool probe = true;
    // How long to keep looking for the entry after the probe.
    std::chrono::milliseconds wait{1000};
};
// MAC of a dotted IPv4 address from the neighbour table; nullopt when unknown.
std::optional<MacAddress> arp_lookup(std::string_view address, const ArpOptions& options = {});

}  // namespace zv::platform
