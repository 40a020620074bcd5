#pragma once
// Base64 of RFC 4648 (alphabet A-Z a-z 0-9 + /, "=" padding).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

std::string base64_encode(std::span<const std::uint8_t> data);
inline std::string base64_encode(std::string_view data) {
    return base64_encode(
        std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

// Decodes up to the first character outside the alphabet ("=" included); a trailing
// incomplete group yields the whole bytes it holds.
std::vector<std::uint8_t> base64_decode(std::string_view text);

}  // namespace zv
