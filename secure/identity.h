#pragma once
// Who signs and who is addressed: Ed25519 key pairs of stations, consoles and the site, their
// fingerprints as administrators compare them, and the shared key of two parties (the
// X25519 forms of their signing keys) that seals records between them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace zv::secure {

inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSecretKeyBytes = 64;
inline constexpr std::size_t kSignatureBytes = 64;
inline constexpr std::size_t kSharedKeyBytes = 32;

using PublicKey = std::array<std::uint8_t, kPublicKeyBytes>;
using Signature = std::array<std::uint8_t, kSignatureBytes>;
using SharedKey = std::array<std::uint8_t, kSharedKeyBytes>;

// False when libsodium cannot start (no entropy source): nothing secure may then be made.
bool crypto_ready();

class KeyPair {
  public:
    static KeyPair generate();
    // The 64 secret bytes as libsodium keeps them (seed, then public key).
    static std::optional<KeyPair> from_secret(ConstBytes secret);
    // The pair a 32-byte seed makes: the same seed, the same keys (fixtures, fuzz targets).
    static std::optional<KeyPair> from_seed(ConstBytes seed);

    KeyPair(const KeyPair&) = default;
    KeyPair& operator=(const KeyPair&) = default;
    ~KeyPair();

    const PublicKey& public_key() const { return public_; }
    ConstBytes secret() const { return secret_; }

    Signature sign(ConstBytes message) const;

  private:
    KeyPair() = default;
    PublicKey public_{};
    std::array<std::uint8_t, kSecretKeyBytes> secret_{};
};

bool verify(const PublicKey& signer, ConstBytes message, const Signature& signature);

// A public key as administrators pass it on: 64 hex digits (spaces and colons ignored).
std::string public_key_text(const PublicKey& key);
std::optional<PublicKey> parse_public_key_text(std::string_view text);

// "3f2a 91c0 77de ..." : 20 bytes of BLAKE2b over the key, in groups of four hex digits.
std::string fingerprint(const PublicKey& key);

// The key that seals records between `self` and `peer`, the same on both sides. Empty when
// `peer` is not a valid public key.
std::optional<SharedKey> shared_key(const KeyPair& self, const PublicKey& peer);

}  // namespace zv::secure
