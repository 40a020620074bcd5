#include "platform/system_info.h"

#include "base/text.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>
#include <thread>

namespace zv::platform {

namespace {

// Files we read are small; a bigger one is not what we expect.
constexpr std::size_t kMaxTableBytes = 1 << 20;

std::optional<std::string> read_small_file(const std::filesystem::path& p, std::size_t limit = 64) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

bool valid_interface_name(std::string_view n) {
    return !n.empty() && n.size() < IFNAMSIZ && is_plain_name(n);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<unsigned long> parse_hex(std::string_view s) {
    if (s.starts_with("0x") || s.starts_with("0X")) s.remove_prefix(2);
    if (s.empty() || s.size() > 8) return std::nullopt;
    unsigned long v = 0;
    for (char c : s) {
        int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<unsigned long>(d);
    }
    return v;
}

bool valid_ipv4(std::string_view s) {
    if (s.size() > 15) return false;
    in_addr a;
    return inet_pton(AF_INET, std::string(s).c_str(), &a) == 1;
}

bool all_zero(const MacAddress& m) {
    return std::all_of(m.begin(), m.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::vector<std::string> fixed_drives(const StationPaths& paths) {
    std::vector<std::string> out;
    for (char c = 'A'; c <= 'Z'; ++c) {
        struct stat st;
        auto p = paths.volume_socket(c);
        if (p && ::stat(p->c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            out.push_back(std::string(1, c) + ":");
    }
    return out;
}

std::string computer_name() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

std::string user_name(const EnvLookup& env) {
    auto v = env ? env("USER") : std::nullopt;
    return v ? *v : std::string();
}

std::string user_domain(const EnvLookup& env) {
    auto v = env ? env("USERDOMAIN") : std::nullopt;
    if (v && !v->empty()) return *v;
    return computer_name();
}

std::vector<Ipv4Interface> ipv4_interfaces() {
    std::vector<Ipv4Interface> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* sin = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (!inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) continue;
        out.push_back({i->ifa_name ? i->ifa_name : "", text, (i->ifa_flags & IFF_LOOPBACK) != 0});
    }
    ::freeifaddrs(list);
    return out;
}

std::string local_ipv4() {
    for (const auto& i : ipv4_interfaces())
        if (!i.loopback) return i.address;
    return "127.0.0.1";
}

std::optional<std::string> ipv4_of_interface(std::string_view interface_name) {
    for (const auto& i : ipv4_interfaces())
        if (i.name == interface_name) return i.address;
    return std::nullopt;
}

std::optional<std::string> interface_of_ipv4(std::string_view address) {
    for (const auto& i : ipv4_interfaces())
        if (i.address == address) return i.name;
    return std::nullopt;
}

std::string mac_text(const MacAddress& mac, bool upper_case) {
    static constexpr char lower[] = "0123456789abcdef";
    static constexpr char upper[] = "0123456789ABCDEF";
    const char* digits = upper_case ? upper : lower;
    std::string out;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i) out += '-';
        out += digits[mac[i] >> 4];
        out += digits[mac[i] & 15];
    }
    return out;
}

std::optional<MacAddress> parse_mac(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (text.size() != 17) return std::nullopt;
    MacAddress m{};
    for (std::size_t i = 0; i < 6; ++i) {
        int hi = hex_digit(text[3 * i]), lo = hex_digit(text[3 * i + 1]);
        if (hi < 0 || lo < 0 || (i < 5 && text[3 * i + 2] != ':')) return std::nullopt;
        m[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return m;
}

std::optional<MacAddress> mac_of_interface(std::string_view interface_name,
                                           const std::filesystem::path& sysfs) {
    if (!valid_interface_name(interface_name)) return std::nullopt;
    auto text = read_small_file(sysfs / std::string(interface_name) / "address");
    if (!text) return std::nullopt;
    return parse_mac(*text);
}

std::optional<MacAddress> mac_of_ipv4(std::string_view address,
                                      const std::filesystem::path& sysfs) {
    auto name = interface_of_ipv4(address);
    if (!name) return std::nullopt;
    return mac_of_interface(*name, sysfs);
}

std::optional<MacAddress> first_mac(const std::filesystem::path& sysfs) {
    struct Candidate {
        long index;
        MacAddress mac;
    };
    std::vector<Candidate> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(sysfs, ec)) {
        std::string name = e.path().filename().string();
        auto type = read_small_file(e.path() / "type");
        if (type && std::atol(type->c_str()) == 772) continue;  // loopback
        auto mac = mac_of_interface(name, sysfs);
        if (!mac || all_zero(*mac)) continue;
        auto idx = read_small_file(e.path() / "ifindex");
        long index = idx ? std::atol(idx->c_str()) : LONG_MAX;
        found.push_back({index, *mac});
    }
    if (found.empty()) return std::nullopt;
    return std::min_element(
               found.begin(), found.end(),
               [](const Candidate& a, const Candidate& b) { return a.index < b.index; })
        ->mac;
}

std::vector<ArpEntry> parse_arp_table(std::string_view text) {
    std::vector<ArpEntry> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        auto f = split_blanks(line);  // the column titles fail the address check below
        if (f.size() < 4 || !valid_ipv4(f[0])) continue;
        auto flags = parse_hex(f[2]);
        auto mac = parse_mac(f[3]);
        if (!flags || !(*flags & 0x2) || !mac || all_zero(*mac)) continue;  // incomplete
        ArpEntry e;
        e.address = std::string(f[0]);
        e.mac = *mac;
        if (f.size() >= 6) e.device = std::string(f[5]);
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<MacAddress> arp_lookup(std::string_view address, const ArpOptions& options) {
    in_addr target;
    if (!valid_ipv4(address) || inet_pton(AF_INET, std::string(address).c_str(), &target) != 1)
        return std::nullopt;
    if (target.s_addr == 0) return std::nullopt;
    auto lookup = [&]() -> std::optional<MacAddress> {
        auto text = read_small_file(options.table, kMaxTableBytes);
        if (!text) return std::nullopt;
        for (const auto& e : parse_arp_table(*text))
            if (e.address == address) return e.mac;
        return std::nullopt;
    };
    if (auto m = lookup()) return m;
    if (!options.probe) return std::nullopt;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);  // discard
        to.sin_addr = target;
        (void)::sendto(fd, "", 0, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::close(fd);
    }
    auto deadline = std::chrono::steady_clock::now() + options.wait;
    for (;;) {
        if (auto m = lookup()) return m;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string mount_table() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace zv::platform
