#include "secure/sealed_record.h"

#include <sodium.h>

#include <algorithm>

#include "secure/wire.h"

namespace zv::secure {
namespace {

constexpr std::uint8_t kMagic[4] = {'Z', 'V', 'S', '1'};
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kMaxGrant = 4096;

bool known_kind(std::uint8_t k) {
    return k == static_cast<std::uint8_t>(RecordKind::command) ||
           k == static_cast<std::uint8_t>(RecordKind::command_line) ||
           k == static_cast<std::uint8_t>(RecordKind::status);
}

}  // namespace

std::vector<std::uint8_t> seal_record(const KeyPair& sender, const SharedKey& key,
                                      const SealRequest& request) {
    crypto_ready();
    const ConstBytes payload = request.payload.first(std::min(request.payload.size(), kMaxPayload));
    WireWriter w;
    w.bytes(kMagic);
    w.u8(static_cast<std::uint8_t>(request.kind));
    w.bytes(sender.public_key());
    w.bytes(request.target);
    w.u64(request.counter);
    const std::size_t grant = std::min(request.grant.size(), kMaxGrant);
    w.u16(static_cast<std::uint16_t>(grant));
    w.bytes(ConstBytes(request.grant).first(grant));
    std::array<std::uint8_t, kNonceBytes> nonce{};
    randombytes_buf(nonce.data(), nonce.size());
    w.bytes(nonce);
    const std::size_t header = w.size();

    std::vector<std::uint8_t> sealed(payload.size() + kTagBytes);
    unsigned long long sealed_size = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &sealed_size, payload.data(),
                                               payload.size(), w.out().data(), header, nullptr,
                                               nonce.data(), key.data());
    w.u16(static_cast<std::uint16_t>(sealed_size));
    w.bytes(ConstBytes(sealed).first(static_cast<std::size_t>(sealed_size)));
    return w.signed_by(sender);
}

bool looks_sealed(ConstBytes wire) {
    return wire.size() >= sizeof kMagic && std::equal(kMagic, kMagic + sizeof kMagic, wire.begin());
}

const char* drop_reason_text(DropReason r) {
    switch (r) {
        case DropReason::malformed:
            return "malformed sealed record";
        case DropReason::wrong_target:
            return "sealed record for another target";
        case DropReason::bad_signature:
            return "sealed record with a bad signature";
        case DropReason::no_grant:
            return "command without a console grant";
        case DropReason::grant_refused:
            return "command under a refused console grant";
        case DropReason::grant_mismatch:
            return "command signed by a key its grant does not name";
        case DropReason::undecipherable:
            return "sealed record that does not decipher";
        case DropReason::replayed:
            return "replayed or stale sealed record";
    }
    return "sealed record dropped";
}

Result<OpenedRecord, Drop> open_record(ConstBytes wire, const Receiver& receiver) {
    const auto drop = [](DropReason r) { return Unexpected(Drop{r, std::nullopt}); };
    if (!crypto_ready()) return drop(DropReason::undecipherable);

    WireReader r(wire);
    if (!r.magic(kMagic)) return drop(DropReason::malformed);
    OpenedRecord out;
    const std::uint8_t kind = r.u8();
    const ConstBytes sender = r.take(kPublicKeyBytes);
    const ConstBytes target = r.take(kPublicKeyBytes);
    out.counter = r.u64();
    const std::size_t grant_size = r.u16();
    if (grant_size > kMaxGrant) return drop(DropReason::malformed);
    const ConstBytes grant = r.take(grant_size);
    const ConstBytes nonce = r.take(kNonceBytes);
    const std::size_t header = r.position();
    const std::size_t sealed_size = r.u16();
    const ConstBytes sealed = r.take(sealed_size);
    const auto body = read_signature(r);
    if (!body || !known_kind(kind) || sealed_size < kTagBytes ||
        sealed_size > kMaxPayload + kTagBytes)
        return drop(DropReason::malformed);
    out.kind = static_cast<RecordKind>(kind);
    copy_to(out.sender, sender);
    copy_to(out.target, target);

    const bool broadcast = out.target == kBroadcast;
    if (!broadcast && out.target != receiver.self.public_key())
        return drop(DropReason::wrong_target);
    if (!body->signed_by(out.sender, wire)) return drop(DropReason::bad_signature);

    if (out.kind != RecordKind::status) {
        if (grant.empty()) return drop(DropReason::no_grant);
        auto g = read_grant(grant, receiver.trust, receiver.now);
        if (!g) return Unexpected(Drop{DropReason::grant_refused, g.error()});
        if (g->console != out.sender) return drop(DropReason::grant_mismatch);
        out.grant = std::move(*g);
    }

    std::optional<SharedKey> key;
    if (broadcast) {
        // An answer always names its console; only commands go to every station at once.
        if (out.kind == RecordKind::status) return drop(DropReason::wrong_target);
        key = receiver.broadcast;
    } else {
        key = shared_key(receiver.self, out.sender);
    }
    if (!key) return drop(DropReason::undecipherable);
    out.payload.resize(sealed_size - kTagBytes);
    unsigned long long opened = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.payload.data(), &opened, nullptr,
                                                   sealed.data(), sealed.size(), wire.data(),
                                                   header, nonce.data(), key->data()) != 0)
        return drop(DropReason::undecipherable);

    if (receiver.replay && !receiver.replay->accept(out.sender, out.counter))
        return drop(DropReason::replayed);
    return out;
}

}  // namespace zv::secure
