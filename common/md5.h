#pragma once
// MD5 of RFC 1321 and its 32 upper-case hex digit text.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zv {

using Md5Digest = std::array<std::uint8_t, 16>;

Md5Digest md5(std::span<const std::uint8_t> data);
inline Md5Digest md5(std::string_view data) {
    return md5(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

// 32 upper-case hexadecimal digits.
std::string md5_hex(const Md5Digest& digest);
inline std::string md5_hex(std::string_view data) { return md5_hex(md5(data)); }

}  // namespace zv
