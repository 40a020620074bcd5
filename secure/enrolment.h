#pragma once
// How a station comes to trust a site. The station asks with its own key, name and
// addresses (self-signed, so the key in the list is the key that asked); the site answers
// for that one key with its public key(s) and the broadcast key sealed to the station, signed
// by a site key. A station without a pinned site key takes an answer only while it has asked
// and shows the site's fingerprint for the administrator to compare.
//
//   request: "ZVE1" | station key | name | MAC | address | signature (station key)
//   accept:  "ZVA1" | station key | signing site key | trust version | site count | site keys
//            | sealed broadcast key length | sealed broadcast key | signature (site key)
// (text fields: one length byte, then UTF-8; numbers little-endian)
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "secure/identity.h"

namespace zv::secure {

inline constexpr std::size_t kMaxSiteKeys = 8;

struct EnrolmentRequest {
    PublicKey station{};
    std::string name;     // the computer name
    std::string mac;      // "00:11:22:33:44:55"
    std::string address;  // the address it asked from, as text
};

std::vector<std::uint8_t> make_enrolment_request(const KeyPair& station, EnrolmentRequest request);
// The request when its signature is the station's own; the key is `request.station`.
std::optional<EnrolmentRequest> read_enrolment_request(ConstBytes wire);

struct EnrolmentAccept {
    PublicKey station{};           // the one station this accept is for
    PublicKey signer{};            // the site key that signed it, one of `sites`
    std::uint64_t version = 0;     // of the site's trust at the time: later updates rise above it
    std::vector<PublicKey> sites;  // every site key now in use (two while one is replaced)
    SharedKey broadcast{};         // opened, not as it travels
};

// Seals `accept.broadcast` to the station's key; `accept.signer` is taken from `site`, which
// is added to the site keys when missing.
std::vector<std::uint8_t> make_enrolment_accept(const KeyPair& site, EnrolmentAccept accept);

enum class AcceptError { malformed, other_station, bad_signature, unsealable };
const char* accept_error_text(AcceptError e);

// The accept as the station `self` opens it: for its key, signed by the site key it names
// (which is one of its site keys), the broadcast key opened with the station's key. Whether
// that site is trusted is the caller's judgement (pinned key, or the administrator's).
std::optional<EnrolmentAccept> read_enrolment_accept(ConstBytes wire, const KeyPair& self,
                                                     AcceptError* error = nullptr);

// Only the bytes, no keys: for tools that show an accept and for the fuzz target.
std::optional<EnrolmentAccept> parse_enrolment_accept(ConstBytes wire);

}  // namespace zv::secure
