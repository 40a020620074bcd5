#pragma once
// Blowfish, 16 rounds, standard P-array and S-boxes; ECB over whole 8-byte blocks read as
// two big-endian 32-bit halves. The tail of L mod 8 bytes stays plain; buffers under
// 8 bytes are left untouched.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zv {

class Blowfish {
  public:
    // The key is taken as its raw (ANSI) bytes; an empty key is treated as one zero byte.
    explicit Blowfish(std::string_view key);

    void encrypt_block(std::uint32_t& left, std::uint32_t& right) const;
    void decrypt_block(std::uint32_t& left, std::uint32_t& right) const;

    // In place, floor(size / 8) blocks from the start.
    void encipher(std::span<std::uint8_t> buffer) const;
    void decipher(std::span<std::uint8_t> buffer) const;

  private:
    std::uint32_t f(std::uint32_t x) const;
    std::array<std::uint32_t, 18> p_;
    std::array<std::array<std::uint32_t, 256>, 4> s_;
};

}  // namespace zv
