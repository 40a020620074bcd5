#pragma once
// Little- and big-endian loads and stores on byte spans; callers check the bounds.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zv {

using Bytes = std::span<std::uint8_t>;
using ConstBytes = std::span<const std::uint8_t>;

constexpr std::uint16_t load_le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
constexpr std::uint64_t load_le64(const std::uint8_t* p) {
    return std::uint64_t(load_le32(p)) | (std::uint64_t(load_le32(p + 4)) << 32);
}
constexpr std::uint32_t load_be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}
constexpr void store_le16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr void store_le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
constexpr void store_le64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
constexpr void store_be32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The bytes of a text as they stand, for hashing or appending it.
inline ConstBytes text_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A fixed run of bytes (a MAC, a digest) into or out of a record at an offset.
template <std::size_t N>
constexpr void store_raw(std::span<std::uint8_t> rec, std::size_t offset,
                         const std::array<std::uint8_t, N>& raw) {
    std::copy(raw.begin(), raw.end(), rec.begin() + static_cast<std::ptrdiff_t>(offset));
}
template <std::size_t N>
constexpr void load_raw(std::span<const std::uint8_t> rec, std::size_t offset,
                        std::array<std::uint8_t, N>& raw) {
    const auto src = rec.subspan(offset, N);
    std::copy(src.begin(), src.end(), raw.begin());
}

}  // namespace zv
