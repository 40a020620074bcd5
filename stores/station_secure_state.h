#pragma once
// What a station's secure folder (ROOT/secure) says, read the one way: by the service when it
// starts, and by zvctl and the Manager when they show it. The service writes its state; the
// deploy run and the packages put only the site key there.
//   station.key  the station's key pair (stores/key_store.h)
//   trust        StationTrust's stored form
//   mode         "legacy", "mixed" or "secure"; missing: legacy
//   site         optional: the site key's text form the installer put there
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "secure/identity.h"
#include "secure/mode.h"
#include "secure/trust.h"

namespace zv::stores {

inline std::filesystem::path station_secure_folder(const std::filesystem::path& root) {
    return root / "secure";
}

struct StationSecureState {
    secure::Mode mode = secure::Mode::legacy;
    // A mode file with a word we do not know: taken as secure, never as the loosest.
    bool mode_unknown = false;
    // As the service judges with it: the stored trust, or the pinned site key alone while
    // nothing is stored yet.
    secure::StationTrust trust;
    bool trust_stored = false;
    std::optional<secure::PublicKey> pinned;
    bool site_unreadable = false;  // a site file that is not a site key: ignored

    // Enrolled: a site key trusted and the site's broadcast key received.
    bool enrolled() const { return !trust.empty() && trust.broadcast.has_value(); }
};

// An error for a trust file that is damaged, unreadable or open to others; missing files
// are the defaults above.
Result<StationSecureState, std::string> read_station_secure_state(
    const std::filesystem::path& folder);

// The site key the station is to trust from its next start (ROOT/secure/site), in its text
// form, written whole (root and `group` only).
Result<void, std::string> write_pinned_site(const std::filesystem::path& folder,
                                            const secure::PublicKey& site, std::string_view group);

}  // namespace zv::stores
