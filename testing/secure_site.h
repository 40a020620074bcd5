#pragma once
// The keys of a secure-mode scene: a site, a console it granted and a station that trusts the
// site; and a station's sealed status as the console opens it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/framing.h"
#include "common/records.h"
#include "secure/grant.h"
#include "secure/identity.h"
#include "secure/sealed_record.h"

namespace zv::test {

struct SecureSite {
    secure::KeyPair site = secure::KeyPair::generate();
    secure::KeyPair console = secure::KeyPair::generate();
    secure::KeyPair station = secure::KeyPair::generate();
    secure::Trust trust;              // the station's: the site's key
    std::vector<std::uint8_t> grant;  // the console's, from grant_for

    SecureSite(std::int64_t not_after, std::uint64_t serial) {
        trust.sites.push_back(site.public_key());
        grant = grant_for(console, not_after, serial, {});
    }

    // The site's grant to `key`, named "Raum 12".
    std::vector<std::uint8_t> grant_for(const secure::KeyPair& key, std::int64_t not_after,
                                        std::uint64_t serial,
                                        std::vector<std::string> allowed) const {
        return secure::issue_grant(site, {.console = key.public_key(),
                                          .name = "Raum 12",
                                          .serial = serial,
                                          .not_after = not_after,
                                          .allowed = std::move(allowed)});
    }
};

// `frame` opened with the console's key: a status `station` sealed, or nothing.
inline std::optional<TStatusRecord> sealed_status(std::span<const std::uint8_t> frame,
                                                  const secure::KeyPair& console,
                                                  const secure::PublicKey& station,
                                                  std::int64_t now) {
    const secure::Trust none;
    const auto opened = secure::open_record(
        frame,
        {.self = console, .trust = none, .broadcast = std::nullopt, .now = now, .replay = nullptr});
    if (!opened || opened->kind != secure::RecordKind::status || opened->sender != station)
        return std::nullopt;
    const auto record = frame_record<TStatusRecord::kSize>(opened->payload);
    if (!record) return std::nullopt;
    return TStatusRecord::decode(*record);
}

}  // namespace zv::test
