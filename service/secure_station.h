#pragma once
// The station's side of secure mode: its own key pair (made on first start), what it trusts,
// the replay window of the consoles it heard, its mode, and enrolment. Everything lives in
// ROOT/secure/, outside any protected volume:
//   station.key  the key pair (0640, root and the admin group)
//   trust        site keys, revoked serials, broadcast key, version (StationTrust's form)
//   replay       the replay window, stored before a record is acted on
//   mode         "legacy", "mixed" or "secure"; missing: legacy
//   site         optional, the site key's text form put there by the installer: enrolment
//                then takes only an accept that key signed
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/line_limit.h"
#include "base/result.h"
#include "secure/enrolment.h"
#include "secure/mode.h"
#include "secure/sealed_record.h"
#include "secure/trust.h"
#include "service/debug_log.h"
#include "stores/station_secure_state.h"

namespace zv::service {

class SecureStation {
  public:
    using Clock = std::function<std::int64_t()>;  // seconds since 1970

    static std::filesystem::path folder_of(const std::filesystem::path& root) {
        return stores::station_secure_folder(root);
    }

    // Reads (or makes) the state in `folder`. A key, trust or replay file that is damaged or
    // open to others is an error: the service does not start on a guess.
    static Result<std::unique_ptr<SecureStation>, std::string> open(std::filesystem::path folder,
                                                                    std::string group,
                                                                    DebugLog& log,
                                                                    Clock clock = {});

    secure::Mode mode() const;
    Result<void, std::string> set_mode(secure::Mode mode);

    const secure::PublicKey& public_key() const { return key_.public_key(); }
    // The key pair itself, for the sealed file channel's handshake.
    const secure::KeyPair& key_pair() const { return key_; }
    secure::StationTrust trust() const;
    // No site trusted yet, or no broadcast key from one.
    bool needs_enrolment() const;

    // A sealed record of `kind` for this station: opened and judged, the replay window
    // stored; nothing (and one log line) when it fails a check. `where` names the port.
    std::optional<secure::OpenedRecord> open_command(std::span<const std::uint8_t> wire,
                                                     secure::RecordKind kind,
                                                     std::string_view where);
    // The status answer sealed for the console that sent the command.
    std::vector<std::uint8_t> seal_answer(const secure::PublicKey& console,
                                          std::span<const std::uint8_t> status);

    // The request, and from now on an accept is taken. Empty when none is due: enrolled
    // already, legacy mode, or one was sent less than a while ago (`force` ignores that).
    std::vector<std::uint8_t> enrolment_request(const std::string& name, const std::string& mac,
                                                const std::string& address, bool force = false);
    // An accept for this station: taken only while asked, signed by the pinned or trusted site
    // key when there is one; else trusted on first use with the site's fingerprint logged.
    bool take_accept(std::span<const std::uint8_t> wire, std::string_view where);
    bool take_trust_update(std::span<const std::uint8_t> wire, std::string_view where);

    // One line per reason in ten seconds, with the count of those left out since.
    void drop(std::string_view where, const std::string& reason);

  private:
    SecureStation(std::filesystem::path folder, std::string group, DebugLog& log, Clock clock,
                  secure::KeyPair key);
    Result<void, std::string> store_trust(const secure::StationTrust& trust);

    std::filesystem::path folder_;
    std::string group_;
    DebugLog& log_;
    Clock clock_;
    secure::KeyPair key_;
    mutable std::mutex mutex_;
    secure::Mode mode_ = secure::Mode::legacy;
    secure::StationTrust trust_;
    std::optional<secure::PublicKey> pinned_;
    secure::ReplayWindow replay_;
    std::uint64_t answer_counter_ = 0;
    std::optional<std::int64_t> asked_at_;
    LineLimit drops_;
};

}  // namespace zv::service
