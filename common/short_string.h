#pragma once
// Short strings in fixed slots: one length byte N, then up to slot.size() - 1 ANSI bytes.
// Bytes after the N characters carry no meaning.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zv {

// Writes text cut to the slot's maximum; the rest of the slot is zeroed.
void put_short_string(std::span<std::uint8_t> slot, std::string_view ansi);
// Reads min(N, slot.size() - 1) characters; an empty slot gives "".
std::string get_short_string(std::span<const std::uint8_t> slot);

}  // namespace zv
