#pragma once
// What a station trusts, as it keeps it and as the site changes it.
//
// The site's keys: each with an end (0: none) so a replaced key keeps working through an
// overlap period and is dropped later; the grant serials the site withdrew; the broadcast
// key; a version that only rises. The site changes them with a trust update signed by one of
// the keys the station trusts now; a station takes only a higher version.
//
//   stored:  "ZVT1" | version | site count | (key, until) ... | revoked count (u16) | serials
//            | broadcast present (0/1) | broadcast key (when present)
//   update:  "ZVU1" | version | signing site key | site count | (key, until) ...
//            | revoked count (u16) | serials | signature (site key)
//
// The site's public key also travels as text, in installer and deploy files:
//   "zvsite1:" + Base64 of (key | first 4 bytes of BLAKE2b-256 of the key)
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "secure/grant.h"
#include "secure/identity.h"

namespace zv::secure {

inline constexpr std::size_t kMaxRevoked = 4096;

struct SiteKey {
    PublicKey key{};
    std::int64_t until = 0;  // seconds since 1970; 0: no end
    bool operator==(const SiteKey&) const = default;
};

struct StationTrust {
    std::uint64_t version = 0;
    std::vector<SiteKey> sites;
    std::set<std::uint64_t> revoked;
    std::optional<SharedKey> broadcast;

    bool empty() const { return sites.empty(); }
    // The keys and revocations that judge a grant at `now`.
    Trust at(std::int64_t now) const;
    bool trusts(const PublicKey& site, std::int64_t now) const;

    std::vector<std::uint8_t> serialize() const;
    static std::optional<StationTrust> parse(ConstBytes bytes);

    bool operator==(const StationTrust&) const = default;
};

struct TrustUpdate {
    std::uint64_t version = 0;
    PublicKey signer{};
    std::vector<SiteKey> sites;
    std::set<std::uint64_t> revoked;
};

// `update.signer` is taken from `site`.
std::vector<std::uint8_t> issue_trust_update(const KeyPair& site, TrustUpdate update);

enum class UpdateError { malformed, unknown_signer, bad_signature, not_newer, no_site_left };
const char* update_error_text(UpdateError e);

// The trust after `wire`: signed by a site key `current` trusts at `now`, of a higher version,
// leaving at least one site key. The broadcast key stays.
Result<StationTrust, UpdateError> apply_trust_update(const StationTrust& current, ConstBytes wire,
                                                     std::int64_t now);

// Only the bytes, no judgement: for the fuzz target.
std::optional<TrustUpdate> parse_trust_update(ConstBytes wire);

std::string site_key_text(const PublicKey& key);
// Blanks around it are ignored; anything else that is not exactly the form gives nothing.
std::optional<PublicKey> parse_site_key_text(std::string_view text);

}  // namespace zv::secure
