#pragma once
// Blowfish's initial P-array and S-boxes (generated into blowfish_tables.cpp).
#include <array>
#include <cstdint>

namespace zv::blowfish_detail {

extern const std::array<std::uint32_t, 18> kInitialP;
extern const std::array<std::uint32_t, 256> kInitialS0;
extern const std::array<std::uint32_t, 256> kInitialS1;
extern const std::array<std::uint32_t, 256> kInitialS2;
extern const std::array<std::uint32_t, 256> kInitialS3;

}  // namespace zv::blowfish_detail
