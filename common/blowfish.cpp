#include "common/blowfish.h"

#include "base/bytes.h"
#include "common/blowfish_tables.h"

namespace zv {

Blowfish::Blowfish(std::string_view key) {
    using namespace blowfish_detail;
    p_ = kInitialP;
    s_ = {kInitialS0, kInitialS1, kInitialS2, kInitialS3};

    static constexpr char kZero = '\0';
    if (key.empty()) key = std::string_view(&kZero, 1);
    std::size_t k = 0;
    for (auto& p : p_) {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word = (word << 8) | static_cast<std::uint8_t>(key[k]);
            k = (k + 1) % key.size();
        }
        p ^= word;
    }

    std::uint32_t left = 0, right = 0;
    for (std::size_t i = 0; i < p_.size(); i += 2) {
        encrypt_block(left, right);
        p_[i] = left;
        p_[i + 1] = right;
    }
    for (auto& box : s_) {
        for (std::size_t i = 0; i < box.size(); i += 2) {
            encrypt_block(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

std::uint32_t Blowfish::f(std::uint32_t x) const {
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

void Blowfish::encrypt_block(std::uint32_t& left, std::uint32_t& right) const {
    std::uint32_t l = left, r = right;
    for (int i = 0; i < 16; i += 2) {
        l ^= p_[i];
        r ^= f(l);
        r ^= p_[i + 1];
        l ^= f(r);
    }
    left = r ^ p_[17];
    right = l ^ p_[16];
}

void Blowfish::decrypt_block(std::uint32_t& left, std::uint32_t& right) const {
    std::uint32_t l = left, r = right;
    for (int i = 17; i > 1; i -= 2) {
        l ^= p_[i];
        r ^= f(l);
        r ^= p_[i - 1];
        l ^= f(r);
    }
    left = r ^ p_[0];
    right = l ^ p_[1];
}

namespace {

// Runs `block` over every whole 8-byte block, read and written as two big-endian halves.
template <class Block>
void each_block(std::span<std::uint8_t> buffer, Block block) {
    for (std::size_t off = 0; off + 8 <= buffer.size(); off += 8) {
        std::uint8_t* b = buffer.data() + off;
        std::uint32_t l = load_be32(b), r = load_be32(b + 4);
        block(l, r);
        store_be32(b, l);
        store_be32(b + 4, r);
    }
}

}  // namespace

void Blowfish::encipher(std::span<std::uint8_t> buffer) const {
    each_block(buffer, [this](std::uint32_t& l, std::uint32_t& r) { encrypt_block(l, r); });
}

void Blowfish::decipher(std::span<std::uint8_t> buffer) const {
    each_block(buffer, [this](std::uint32_t& l, std::uint32_t& r) { decrypt_block(l, r); });
}

}  // namespace zv
