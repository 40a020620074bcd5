#include "common/short_string.h"

#include <algorithm>

namespace zv {

void put_short_string(std::span<std::uint8_t> slot, std::string_view ansi) {
    if (slot.empty()) return;
    std::fill(slot.begin(), slot.end(), std::uint8_t{0});
    const std::size_t n = std::min({ansi.size(), slot.size() - 1, std::size_t{255}});
    slot[0] = static_cast<std::uint8_t>(n);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(ansi.data()), n, slot.begin() + 1);
}

std::string get_short_string(std::span<const std::uint8_t> slot) {
    if (slot.empty()) return {};
    const std::size_t n = std::min<std::size_t>(slot[0], slot.size() - 1);
    return std::string(reinterpret_cast<const char*>(slot.data() + 1), n);
}

}  // namespace zv
