#pragma once
// A record sealed for secure mode: enciphered and authenticated (XChaCha20-Poly1305), bound
// to its target (one station's key, or every station of the site), numbered by a counter of
// its sender and signed by the sender's key. Commands carry the site's grant of the console
// that sends them; answers of a station are signed by the station's own key.
//
//   "ZVS1" | kind | sender key | target key (zeros: broadcast) | counter | grant length | grant
//   | nonce | sealed length | sealed payload | signature over all before it
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "secure/grant.h"
#include "secure/identity.h"
#include "secure/replay_window.h"

namespace zv::secure {

enum class RecordKind : std::uint8_t { command = 1, command_line = 2, status = 3 };

inline constexpr PublicKey kBroadcast{};
inline constexpr std::size_t kMaxPayload = 2048;

struct SealRequest {
    RecordKind kind = RecordKind::command;
    PublicKey target = kBroadcast;
    std::uint64_t counter = 0;
    std::vector<std::uint8_t> grant;  // the sender's signed grant; empty for a station's answer
    ConstBytes payload;
};

// `key`: shared_key(sender, target) for one target, the site's broadcast key for all.
std::vector<std::uint8_t> seal_record(const KeyPair& sender, const SharedKey& key,
                                      const SealRequest& request);

// Does the wire start like a sealed record? (A legacy record never does: it is 532 or 1032
// enciphered bytes whose first block is ciphertext.)
bool looks_sealed(ConstBytes wire);

struct OpenedRecord {
    RecordKind kind{};
    PublicKey sender{};
    PublicKey target{};
    std::uint64_t counter = 0;
    std::optional<ConsoleGrant> grant;
    std::vector<std::uint8_t> payload;
};

struct Receiver {
    const KeyPair& self;
    const Trust& trust;
    std::optional<SharedKey> broadcast;  // the site's broadcast key, once enrolled
    std::int64_t now = 0;                // seconds since 1970
    ReplayWindow* replay = nullptr;      // checked and advanced on success
};

enum class DropReason {
    malformed,
    wrong_target,
    bad_signature,
    no_grant,
    grant_refused,
    grant_mismatch,
    undecipherable,
    replayed,
};
const char* drop_reason_text(DropReason r);

struct Drop {
    DropReason reason;
    std::optional<GrantError> grant;  // why the grant was refused
};

// Opens a command for this station (or an answer for this console, where the sender is
// judged by the caller against the stations it knows and no grant is needed).
Result<OpenedRecord, Drop> open_record(ConstBytes wire, const Receiver& receiver);

}  // namespace zv::secure
