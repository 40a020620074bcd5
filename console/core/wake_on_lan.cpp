#include "console/core/wake_on_lan.h"

#include <algorithm>

namespace zv::console {

namespace {
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}
}  // namespace

std::string strip_mac_separators(std::string mac_text) {
    for (std::size_t pos : {3u, 5u, 7u, 9u, 11u})
        if (pos <= mac_text.size()) mac_text.erase(pos - 1, 1);
    return mac_text;
}

std::optional<Mac> parse_wake_mac(std::string_view twelve) {
    if (twelve.size() < 12) return std::nullopt;
    Mac mac{};
    for (std::size_t i = 0; i < 6; ++i)
        mac[i] =
            static_cast<std::uint8_t>(hex_digit(twelve[2 * i]) * 16 + hex_digit(twelve[2 * i + 1]));
    return mac;
}

WakeDatagram wake_datagram(const Mac& mac) {
    WakeDatagram d{};
    std::copy(mac.begin(), mac.end(), d.begin());
    d[6] = 0x00;
    d[7] = 0x74;
    std::fill(d.begin() + 8, d.begin() + 14, 0xFF);
    for (std::size_t i = 0; i < 16; ++i) std::copy(mac.begin(), mac.end(), d.begin() + 14 + 6 * i);
    std::fill(d.begin() + 110, d.end(), kWakeTrailerByte);
    return d;
}

bool is_magic_packet_for(std::span<const std::uint8_t> datagram, const Mac& mac) {
    constexpr std::size_t kRun = 6 + 16 * 6;
    for (std::size_t start = 0; start + kRun <= datagram.size(); ++start) {
        bool ok = true;
        for (std::size_t i = 0; i < 6 && ok; ++i) ok = datagram[start + i] == 0xFF;
        for (std::size_t i = 0; i < 96 && ok; ++i) ok = datagram[start + 6 + i] == mac[i % 6];
        if (ok) return true;
    }
    return false;
}

}  // namespace zv::console
