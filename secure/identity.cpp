#include "secure/identity.h"

#include "base/hex.h"

#include <sodium.h>

#include <algorithm>

namespace zv::secure {

bool crypto_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

KeyPair KeyPair::generate() {
    crypto_ready();
    KeyPair k;
    crypto_sign_keypair(k.public_.data(), k.secret_.data());
    return k;
}

std::optional<KeyPair> KeyPair::from_secret(ConstBytes secret) {
    if (!crypto_ready() || secret.size() != kSecretKeyBytes) return std::nullopt;
    KeyPair k;
    std::copy(secret.begin(), secret.end(), k.secret_.begin());
    // The public half travels inside the secret; it must be the one the seed makes.
    PublicKey derived{};
    if (crypto_sign_ed25519_sk_to_pk(derived.data(), k.secret_.data()) != 0) return std::nullopt;
    std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
    crypto_sign_ed25519_sk_to_seed(seed.data(), k.secret_.data());
    std::array<std::uint8_t, kSecretKeyBytes> remade{};
    crypto_sign_seed_keypair(k.public_.data(), remade.data(), seed.data());
    const bool same = sodium_memcmp(remade.data(), k.secret_.data(), kSecretKeyBytes) == 0;
    sodium_memzero(seed.data(), seed.size());
    sodium_memzero(remade.data(), remade.size());
    if (!same || derived != k.public_) return std::nullopt;
    return k;
}

std::optional<KeyPair> KeyPair::from_seed(ConstBytes seed) {
    if (!crypto_ready() || seed.size() != crypto_sign_SEEDBYTES) return std::nullopt;
    KeyPair k;
    crypto_sign_seed_keypair(k.public_.data(), k.secret_.data(), seed.data());
    return k;
}

KeyPair::~KeyPair() { sodium_memzero(secret_.data(), secret_.size()); }

Signature KeyPair::sign(ConstBytes message) const {
    Signature s{};
    crypto_sign_detached(s.data(), nullptr, message.data(), message.size(), secret_.data());
    return s;
}

bool verify(const PublicKey& signer, ConstBytes message, const Signature& signature) {
    if (!crypto_ready()) return false;
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                       signer.data()) == 0;
}

std::string public_key_text(const PublicKey& key) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (auto b : key) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::optional<PublicKey> parse_public_key_text(std::string_view text) {
    PublicKey key{};
    std::size_t digits = 0;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '\n' || c == '\r' || c == '\t') continue;
        const int v = hex_digit_value(c);
        if (v < 0) return std::nullopt;
        if (digits >= 2 * key.size()) return std::nullopt;
        key[digits / 2] = static_cast<std::uint8_t>(key[digits / 2] << 4 | v);
        ++digits;
    }
    if (digits != 2 * key.size()) return std::nullopt;
    return key;
}

std::string fingerprint(const PublicKey& key) {
    crypto_ready();
    std::array<std::uint8_t, 20> digest{};
    crypto_generichash(digest.data(), digest.size(), key.data(), key.size(), nullptr, 0);
    constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        if (i && i % 2 == 0) out += ' ';
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 0xF];
    }
    return out;
}

std::optional<SharedKey> shared_key(const KeyPair& self, const PublicKey& peer) {
    if (!crypto_ready()) return std::nullopt;
    std::array<std::uint8_t, crypto_box_PUBLICKEYBYTES> peer_x{};
    std::array<std::uint8_t, crypto_box_SECRETKEYBYTES> self_x{};
    if (crypto_sign_ed25519_pk_to_curve25519(peer_x.data(), peer.data()) != 0) return std::nullopt;
    crypto_sign_ed25519_sk_to_curve25519(self_x.data(), self.secret().data());
    SharedKey key{};
    const bool ok = crypto_box_beforenm(key.data(), peer_x.data(), self_x.data()) == 0;
    sodium_memzero(self_x.data(), self_x.size());
    if (!ok) return std::nullopt;
    return key;
}

}  // namespace zv::secure
