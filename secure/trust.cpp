#include "secure/trust.h"

#include <sodium.h>

#include <algorithm>

#include "common/base64.h"
#include "secure/enrolment.h"
#include "secure/wire.h"

namespace zv::secure {
namespace {

constexpr std::uint8_t kStoredMagic[4] = {'Z', 'V', 'T', '1'};
constexpr std::uint8_t kUpdateMagic[4] = {'Z', 'V', 'U', '1'};
constexpr std::string_view kTextPrefix = "zvsite1:";
constexpr std::size_t kCheckBytes = 4;

void write_keys(WireWriter& w, const std::vector<SiteKey>& sites,
                const std::set<std::uint64_t>& revoked) {
    const std::size_t n = std::min(sites.size(), kMaxSiteKeys);
    w.u8(static_cast<std::uint8_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        w.bytes(sites[i].key);
        w.u64(static_cast<std::uint64_t>(sites[i].until));
    }
    const std::size_t m = std::min(revoked.size(), kMaxRevoked);
    w.u16(static_cast<std::uint16_t>(m));
    auto it = revoked.begin();
    for (std::size_t i = 0; i < m; ++i, ++it) w.u64(*it);
}

bool read_keys(WireReader& r, std::vector<SiteKey>& sites, std::set<std::uint64_t>& revoked) {
    const std::size_t n = r.u8();
    if (n > kMaxSiteKeys) return false;
    for (std::size_t i = 0; i < n && r.ok(); ++i) {
        SiteKey k;
        copy_to(k.key, r.take(kPublicKeyBytes));
        k.until = static_cast<std::int64_t>(r.u64());
        sites.push_back(k);
    }
    const std::size_t m = r.u16();
    if (m > kMaxRevoked) return false;
    for (std::size_t i = 0; i < m && r.ok(); ++i) {
        // Written in order, each once: anything else is not our writer's.
        const std::uint64_t serial = r.u64();
        if (!revoked.empty() && serial <= *revoked.rbegin()) return false;
        revoked.insert(serial);
    }
    return r.ok();
}

struct ParsedUpdate {
    TrustUpdate update;
    SignedBody body;
};

std::optional<ParsedUpdate> parse_update(ConstBytes wire) {
    WireReader r(wire);
    if (!r.magic(kUpdateMagic)) return std::nullopt;
    ParsedUpdate p;
    p.update.version = r.u64();
    copy_to(p.update.signer, r.take(kPublicKeyBytes));
    if (!read_keys(r, p.update.sites, p.update.revoked)) return std::nullopt;
    auto body = read_signature(r);
    if (!body) return std::nullopt;
    p.body = *body;
    return p;
}

std::array<std::uint8_t, kCheckBytes> key_check(const PublicKey& key) {
    crypto_ready();
    std::array<std::uint8_t, 32> digest{};
    crypto_generichash(digest.data(), digest.size(), key.data(), key.size(), nullptr, 0);
    std::array<std::uint8_t, kCheckBytes> out{};
    std::copy_n(digest.begin(), kCheckBytes, out.begin());
    return out;
}

}  // namespace

Trust StationTrust::at(std::int64_t now) const {
    Trust t;
    for (const SiteKey& s : sites)
        if (s.until == 0 || now <= s.until) t.sites.push_back(s.key);
    t.revoked = revoked;
    return t;
}

bool StationTrust::trusts(const PublicKey& site, std::int64_t now) const {
    return std::any_of(sites.begin(), sites.end(), [&](const SiteKey& s) {
        return s.key == site && (s.until == 0 || now <= s.until);
    });
}

std::vector<std::uint8_t> StationTrust::serialize() const {
    WireWriter w;
    w.bytes(kStoredMagic);
    w.u64(version);
    write_keys(w, sites, revoked);
    w.u8(broadcast ? 1 : 0);
    if (broadcast) w.bytes(*broadcast);
    return std::move(w.out());
}

std::optional<StationTrust> StationTrust::parse(ConstBytes bytes) {
    WireReader r(bytes);
    if (!r.magic(kStoredMagic)) return std::nullopt;
    StationTrust t;
    t.version = r.u64();
    if (!read_keys(r, t.sites, t.revoked)) return std::nullopt;
    const std::uint8_t has_broadcast = r.u8();
    if (has_broadcast > 1) return std::nullopt;
    if (has_broadcast) {
        SharedKey k{};
        copy_to(k, r.take(kSharedKeyBytes));
        t.broadcast = k;
    }
    if (!r.at_end()) return std::nullopt;
    return t;
}

std::vector<std::uint8_t> issue_trust_update(const KeyPair& site, TrustUpdate update) {
    update.signer = site.public_key();
    WireWriter w;
    w.bytes(kUpdateMagic);
    w.u64(update.version);
    w.bytes(update.signer);
    write_keys(w, update.sites, update.revoked);
    return w.signed_by(site);
}

const char* update_error_text(UpdateError e) {
    switch (e) {
        case UpdateError::malformed:
            return "malformed trust update";
        case UpdateError::unknown_signer:
            return "trust update signed by a key the station does not trust";
        case UpdateError::bad_signature:
            return "trust update with a bad signature";
        case UpdateError::not_newer:
            return "trust update not newer than the station's";
        case UpdateError::no_site_left:
            return "trust update that leaves no site key";
    }
    return "trust update refused";
}

std::optional<TrustUpdate> parse_trust_update(ConstBytes wire) {
    auto p = parse_update(wire);
    if (!p) return std::nullopt;
    return std::move(p->update);
}

Result<StationTrust, UpdateError> apply_trust_update(const StationTrust& current, ConstBytes wire,
                                                     std::int64_t now) {
    auto p = parse_update(wire);
    if (!p) return Unexpected(UpdateError::malformed);
    if (!current.trusts(p->update.signer, now)) return Unexpected(UpdateError::unknown_signer);
    if (!p->body.signed_by(p->update.signer, wire)) return Unexpected(UpdateError::bad_signature);
    if (p->update.version <= current.version) return Unexpected(UpdateError::not_newer);
    StationTrust next;
    next.version = p->update.version;
    next.sites = std::move(p->update.sites);
    next.revoked = std::move(p->update.revoked);
    next.broadcast = current.broadcast;
    if (next.at(now).sites.empty()) return Unexpected(UpdateError::no_site_left);
    return next;
}

std::string site_key_text(const PublicKey& key) {
    std::array<std::uint8_t, kPublicKeyBytes + kCheckBytes> raw{};
    std::copy(key.begin(), key.end(), raw.begin());
    const auto check = key_check(key);
    std::copy(check.begin(), check.end(), raw.begin() + kPublicKeyBytes);
    return std::string(kTextPrefix) + base64_encode(raw);
}

std::optional<PublicKey> parse_site_key_text(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.substr(0, kTextPrefix.size()) != kTextPrefix) return std::nullopt;
    text.remove_prefix(kTextPrefix.size());
    const std::vector<std::uint8_t> raw = base64_decode(text);
    if (raw.size() != kPublicKeyBytes + kCheckBytes || base64_encode(raw) != text)
        return std::nullopt;
    PublicKey key{};
    std::copy_n(raw.begin(), kPublicKeyBytes, key.begin());
    const auto check = key_check(key);
    if (!std::equal(check.begin(), check.end(), raw.begin() + kPublicKeyBytes)) return std::nullopt;
    return key;
}

}  // namespace zv::secure
