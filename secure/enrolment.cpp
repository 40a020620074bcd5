#include "secure/enrolment.h"

#include <sodium.h>

#include <algorithm>

#include "secure/wire.h"

namespace zv::secure {
namespace {

constexpr std::uint8_t kRequestMagic[4] = {'Z', 'V', 'E', '1'};
constexpr std::uint8_t kAcceptMagic[4] = {'Z', 'V', 'A', '1'};
constexpr std::size_t kSealedBroadcast = kSharedKeyBytes + crypto_box_SEALBYTES;

struct ParsedAccept {
    EnrolmentAccept accept;
    ConstBytes sealed;
    SignedBody body;
};

std::optional<ParsedAccept> parse_accept(ConstBytes wire) {
    WireReader r(wire);
    if (!r.magic(kAcceptMagic)) return std::nullopt;
    ParsedAccept p;
    copy_to(p.accept.station, r.take(kPublicKeyBytes));
    copy_to(p.accept.signer, r.take(kPublicKeyBytes));
    p.accept.version = r.u64();
    const std::size_t n = r.u8();
    if (n == 0 || n > kMaxSiteKeys) return std::nullopt;
    for (std::size_t i = 0; i < n && r.ok(); ++i) {
        PublicKey k{};
        copy_to(k, r.take(kPublicKeyBytes));
        p.accept.sites.push_back(k);
    }
    if (r.u16() != kSealedBroadcast) return std::nullopt;
    p.sealed = r.take(kSealedBroadcast);
    auto body = read_signature(r);
    if (!body) return std::nullopt;
    p.body = *body;
    const auto& s = p.accept.sites;
    if (std::find(s.begin(), s.end(), p.accept.signer) == s.end()) return std::nullopt;
    return p;
}

}  // namespace

std::vector<std::uint8_t> make_enrolment_request(const KeyPair& station, EnrolmentRequest request) {
    WireWriter w;
    w.bytes(kRequestMagic);
    w.bytes(station.public_key());
    w.text(request.name);
    w.text(request.mac);
    w.text(request.address);
    return w.signed_by(station);
}

std::optional<EnrolmentRequest> read_enrolment_request(ConstBytes wire) {
    WireReader r(wire);
    if (!r.magic(kRequestMagic)) return std::nullopt;
    EnrolmentRequest out;
    copy_to(out.station, r.take(kPublicKeyBytes));
    out.name = r.text();
    out.mac = r.text();
    out.address = r.text();
    const auto body = read_signature(r);
    if (!body || !body->signed_by(out.station, wire)) return std::nullopt;
    return out;
}

std::vector<std::uint8_t> make_enrolment_accept(const KeyPair& site, EnrolmentAccept accept) {
    crypto_ready();
    accept.signer = site.public_key();
    auto& sites = accept.sites;
    if (std::find(sites.begin(), sites.end(), accept.signer) == sites.end())
        sites.insert(sites.begin(), accept.signer);
    if (sites.size() > kMaxSiteKeys) sites.resize(kMaxSiteKeys);
    if (std::find(sites.begin(), sites.end(), accept.signer) == sites.end())
        sites.back() = accept.signer;

    std::array<std::uint8_t, crypto_box_PUBLICKEYBYTES> station_x{};
    std::array<std::uint8_t, kSealedBroadcast> sealed{};
    if (crypto_sign_ed25519_pk_to_curve25519(station_x.data(), accept.station.data()) != 0 ||
        crypto_box_seal(sealed.data(), accept.broadcast.data(), accept.broadcast.size(),
                        station_x.data()) != 0)
        return {};

    WireWriter w;
    w.bytes(kAcceptMagic);
    w.bytes(accept.station);
    w.bytes(accept.signer);
    w.u64(accept.version);
    w.u8(static_cast<std::uint8_t>(sites.size()));
    for (const PublicKey& k : sites) w.bytes(k);
    w.u16(static_cast<std::uint16_t>(sealed.size()));
    w.bytes(sealed);
    return w.signed_by(site);
}

const char* accept_error_text(AcceptError e) {
    switch (e) {
        case AcceptError::malformed:
            return "malformed enrolment accept";
        case AcceptError::other_station:
            return "enrolment accept for another station";
        case AcceptError::bad_signature:
            return "enrolment accept with a bad signature";
        case AcceptError::unsealable:
            return "enrolment accept whose broadcast key does not open";
    }
    return "enrolment accept refused";
}

std::optional<EnrolmentAccept> parse_enrolment_accept(ConstBytes wire) {
    auto p = parse_accept(wire);
    if (!p) return std::nullopt;
    return std::move(p->accept);
}

std::optional<EnrolmentAccept> read_enrolment_accept(ConstBytes wire, const KeyPair& self,
                                                     AcceptError* error) {
    const auto fail = [error](AcceptError e) -> std::optional<EnrolmentAccept> {
        if (error) *error = e;
        return std::nullopt;
    };
    if (!crypto_ready()) return fail(AcceptError::unsealable);
    auto p = parse_accept(wire);
    if (!p) return fail(AcceptError::malformed);
    if (p->accept.station != self.public_key()) return fail(AcceptError::other_station);
    if (!p->body.signed_by(p->accept.signer, wire)) return fail(AcceptError::bad_signature);

    std::array<std::uint8_t, crypto_box_PUBLICKEYBYTES> self_px{};
    std::array<std::uint8_t, crypto_box_SECRETKEYBYTES> self_sx{};
    const bool converted =
        crypto_sign_ed25519_pk_to_curve25519(self_px.data(), self.public_key().data()) == 0 &&
        crypto_sign_ed25519_sk_to_curve25519(self_sx.data(), self.secret().data()) == 0;
    const bool opened =
        converted && crypto_box_seal_open(p->accept.broadcast.data(), p->sealed.data(),
                                          p->sealed.size(), self_px.data(), self_sx.data()) == 0;
    sodium_memzero(self_sx.data(), self_sx.size());
    if (!opened) return fail(AcceptError::unsealable);
    return std::move(p->accept);
}

}  // namespace zv::secure
