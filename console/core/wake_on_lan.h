#pragma once
// The wake-up datagram: the MAC, the datagram's length (116, big-endian), six 0xFF bytes,
// the MAC sixteen times and six closing bytes. Receivers look only for the 0xFF run and
// the sixteen repetitions.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zv::console {

inline constexpr std::size_t kWakeDatagramSize = 116;
inline constexpr std::uint16_t kWakePort = 2050;
inline constexpr const char* kWakeBroadcast = "255.255.255.255";
// The six closing bytes: zero.
inline constexpr std::uint8_t kWakeTrailerByte = 0x00;

using WakeDatagram = std::array<std::uint8_t, kWakeDatagramSize>;
using Mac = std::array<std::uint8_t, 6>;

// "00-1A-2B-3C-4D-5E" without its separators: the characters at 3, 5, 7, 9 and 11
// (counting from 1) deleted one after the other.
std::string strip_mac_separators(std::string mac_text);
// Twelve characters read as six hex pairs; a character that is not a hex digit counts as 0.
// Shorter text gives nothing.
std::optional<Mac> parse_wake_mac(std::string_view twelve);
WakeDatagram wake_datagram(const Mac& mac);
// True when the datagram is a magic packet for `mac`: 0xFF x6 followed by the MAC x16
// anywhere in it (what a network card looks for).
bool is_magic_packet_for(std::span<const std::uint8_t> datagram, const Mac& mac);

}  // namespace zv::console
