#pragma once
// Numbers as logs, tests and the administrator's tools show them: "0xC0000184".
#include <cstdint>
#include <string>

namespace zv {

// "0x" and the upper-case hex digits of v, at least min_digits of them (zeros in front).
inline std::string hex_text(std::uint64_t v, int min_digits = 1) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string digits;
    do {
        digits.insert(digits.begin(), kDigits[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    if (static_cast<int>(digits.size()) < min_digits)
        digits.insert(0, static_cast<std::size_t>(min_digits) - digits.size(), '0');
    return "0x" + digits;
}

}  // namespace zv
