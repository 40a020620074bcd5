#pragma once
// The console's keys for secure mode, in the folder of its station database: its own key
// pair and the site's grant for it, and on the console that holds the site, the site key,
// the broadcast key handed to stations at enrolment, and the site's register (the next grant
// serial, the revoked serials, the key being replaced during a rotation and until when).
//
//   console.key  console.grant  site.key  broadcast.key  site.state  [site.old.key]
//
// Private keys are written whole, readable by root and the `zorvik` group only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "secure/grant.h"
#include "secure/identity.h"

namespace zv::console {

inline constexpr const char* kKeyGroup = "zorvik";
// The console's own grant at first start, and how long a rotation keeps the old site key.
inline constexpr int kOwnGrantDays = 365;
inline constexpr int kRotationOverlapDays = 14;

using secure::parse_public_key_text;
using secure::public_key_text;

// What the site remembers besides its keys.
struct SiteState {
    std::uint64_t next_serial = 1;
    std::set<std::uint64_t> revoked;
    std::int64_t old_key_until = 0;   // seconds since 1970; 0: no rotation under way
    std::uint32_t trust_version = 0;  // rises with every change stations must learn

    bool operator==(const SiteState&) const = default;
};
std::vector<std::uint8_t> encode_site_state(const SiteState& state);
std::optional<SiteState> parse_site_state(ConstBytes bytes);

class ConsoleKeys {
  public:
    // Loads the folder's keys; makes the console key when there is none. `make_site`: on
    // the first start (no grant yet), also the site key and the console's own grant.
    static Result<ConsoleKeys, std::string> open(const std::filesystem::path& folder,
                                                 std::int64_t now, bool make_site);

    const secure::KeyPair& console() const { return console_; }
    // The signed grant the console sends with its commands; empty when it has none yet.
    const std::vector<std::uint8_t>& grant() const { return grant_; }
    std::optional<secure::ConsoleGrant> grant_info() const;
    bool holds_site() const { return site_.has_value(); }
    const secure::KeyPair* site() const { return site_ ? &*site_ : nullptr; }
    const secure::KeyPair* old_site() const { return old_site_ ? &*old_site_ : nullptr; }
    const std::optional<secure::SharedKey>& broadcast() const { return broadcast_; }
    const SiteState& state() const { return state_; }
    // What stations of this site trust now: the site key (and the old one during a rotation)
    // and the revoked serials.
    secure::Trust trust(std::int64_t now) const;

    // `zvcons-cli site-key`: makes the site key when there is none (and the console's own
    // grant under it). False when one existed already.
    Result<bool, std::string> make_site(std::int64_t now);
    // A grant of the site for another administrator's console key.
    Result<std::vector<std::uint8_t>, std::string> issue(const secure::PublicKey& console,
                                                         const std::string& name, int days,
                                                         std::vector<std::string> allowed,
                                                         std::int64_t now);
    // Takes a grant the site console made for this console (`zvcons-cli use-grant`).
    Result<void, std::string> take_grant(ConstBytes grant, std::int64_t now);
    Result<void, std::string> revoke(std::uint64_t serial);
    // A new site key; the old one stays trusted for `overlap_days`, and the console's own
    // grant is issued again under the new key.
    Result<void, std::string> rotate_site(std::int64_t now, int overlap_days);
    // Past the overlap: the old key is dropped (called at every start). True when dropped.
    Result<bool, std::string> drop_old_site(std::int64_t now);

  private:
    explicit ConsoleKeys(std::filesystem::path folder, secure::KeyPair console)
        : folder_(std::move(folder)), console_(std::move(console)) {}
    Result<void, std::string> save_state();
    Result<void, std::string> grant_self(std::int64_t now);

    std::filesystem::path folder_;
    secure::KeyPair console_;
    std::vector<std::uint8_t> grant_;
    std::optional<secure::KeyPair> site_;
    std::optional<secure::KeyPair> old_site_;
    std::optional<secure::SharedKey> broadcast_;
    SiteState state_;
};

}  // namespace zv::console
