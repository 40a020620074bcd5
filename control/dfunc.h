#pragma once
// dfunc: the programs' calls to the protection driver, as a thin facade over DriverClient.
// Failures never raise: each call answers false or its fallback value ("Status unbekannt.",
// "Error", "Fehler", 99, 255). A caller that must know why a request failed asks the
// DriverClient itself.
//
// The Manager, the service, the install manager and the deploy tool each carry this unit
// with small differences; a DriverCalls object is made for one ProgramKind and behaves as
// that program's copy. Where a program's copy answers in another form (the service's state
// as a bool, its raw mode record, the selection as text) both forms are offered:
//
//   call                  Manager            Service / Deploy tool   Install manager
//   DriveGetState         number             DriveIsProtected        DriveIsProtected
//   DriveModeText         text               DriveModeRecord         -
//   DriverVersionText     "Error" on failure "Nix wissen" (service)  -
//   DriveGetSelection     number, 99         DriveGetSelectionText   DriveGetSelectionText
//   DigestHex             as stored          service: all zero reads as the default password
//   SetProtection         with BootExecute   service yes, deploy no  -
//   DriveCommit/Subscribe reports a failed open (Manager only)
//   PasswordMatches       an all-zero digest stands for the default password (service only)
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "base/text.h"
#include "common/md5.h"
#include "common/password.h"
#include "control/driver_client.h"
#include "control/program_kind.h"
#include "driver/control_codes.h"
#include "platform/control_client.h"
#include "platform/paths.h"
#include "platform/power.h"
#include "stores/registry.h"

namespace zv {

// ---- Fixed drives ----------------------------------------------------------------------

inline constexpr unsigned kDriveFixed = 3;

// What the system says about its drive letters: the logical-drive mask (bit 0 = A) and
// the type of a root "X:\".
struct DriveSource {
    std::function<std::uint32_t()> logical_drives;
    std::function<unsigned(const std::string& root)> drive_type;
};

// A station's drives: the letters with a control socket, each of them fixed.
DriveSource station_drives(const platform::StationPaths& paths);

// Appends "X:" for every fixed drive of `source` in letter order; existing entries stay.
void AppendFixedDrives(const DriveSource& source, std::vector<std::string>& list);

// ---- Dates for unprotect-until --------------------------------------------------------
// The driver takes a local FILETIME: base/datetime.h converts (filetime_from_tdatetime).

// The user's short date and long time, "13.12.2026 09:30:00"; empty for no date.
std::string FormatDateTime(TDateTime dt);

// ---- Texts ------------------------------------------------------------------------------

// Marked for the windows' catalog; %1 is the count or the date.
inline constexpr const char* kStatusUnknownText = tr_noop("Status unbekannt.");
inline constexpr const char* kProtectAtRestartText = tr_noop("wird aktiviert nach Neustart.");
inline constexpr const char* kUnprotectedForRestartsText =
    tr_noop("ungeschützt für %1 Neustart(s)");
inline constexpr const char* kUnprotectedUntilText = tr_noop("ungeschützt bis %1");

// Turns one of the texts above into the reader's language; the words stay German without.
using TextLookup = std::function<std::string(const char* text)>;

// The status text of a mode answer; nullopt (failed request) gives "Status unbekannt.".
std::string ModeText(const std::optional<ctl::ModeRecord>& mode,
                     const std::function<std::string(TDateTime)>& format = FormatDateTime,
                     const TextLookup& words = {});

// ---- BootExecute ------------------------------------------------------------------------

inline constexpr const char* kBootExecutePath =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\BootExecute";
inline constexpr const char* kBootProgram = "zvppboot";
inline constexpr const char* kDiskCheck = "autocheck autochk *";

// Split "KEY\VALUE" at its last backslash, create or open KEY and store the strings as
// REG_MULTI_SZ. False for a path without a backslash or a failed write.
bool WriteMultiString(const platform::Registry& registry, platform::Hive root,
                      std::string_view path, const std::vector<std::string>& strings);
// BootExecute: the boot program alone while protection is wanted, else with the disk check.
bool WriteBootExecute(const platform::Registry& registry, bool protect);

// ---- The calls --------------------------------------------------------------------------

struct ProgramVersion {
    std::uint16_t major = 0, minor = 0, release = 0, build = 0;
};

struct DriverEnvironment {
    platform::VolumeControl* volumes = nullptr;    // none: every volume fails to open
    const platform::Registry* registry = nullptr;  // BootExecute; none: the writes fail
    platform::Power* power = nullptr;              // ShutdownWindows; none: refused
    DriveSource drives;
    // A message box: the Manager's copy shows its failures here.
    std::function<void(const std::string& text)> report;
    ProgramVersion program_version;
    std::function<std::string(TDateTime)> format_date_time = FormatDateTime;
};

// A station's program: its volumes, registry and power, the drives its control sockets name.
DriverEnvironment station_environment(const platform::StationPaths& paths,
                                      platform::VolumeControl* volumes,
                                      const platform::Registry* registry, platform::Power* power);

class DriverCalls {
  public:
    static constexpr std::uint32_t kSelectionFailed = 99;
    static constexpr std::uint32_t kJobFlagFailed = 255;

    DriverCalls(ProgramKind kind, DriverEnvironment env);

    ProgramKind kind() const { return kind_; }
    // The typed calls behind this facade, for callers that need the status.
    DriverClient& client() { return client_; }

    // FilterState; 0 when the request fails.
    std::uint32_t DriveGetState(std::string_view drive);
    // The state is Protected (the service's, install manager's and deploy tool's form).
    bool DriveIsProtected(std::string_view drive);
    bool AnyDriveProtected();

    std::string DriveModeText(std::string_view drive, const TextLookup& words = {});
    // The raw answer (the service builds its own text); nullopt when the request fails.
    std::optional<ctl::ModeRecord> DriveModeRecord(std::string_view drive);

    // "2.100" for the driver of C:.
    std::string DriverVersionText();
    // The same for any volume; nullopt on failure.
    std::optional<std::uint32_t> DriverVersion(std::string_view drive);

    // Fills `out` only when the request succeeds.
    bool DriveGetLastError(std::string_view drive, ctl::LastErrorRecord& out);

    // DriveSelection; 99 on failure.
    std::uint32_t DriveGetSelection(std::string_view drive);
    // Service: "0", "1", "2", "3" for failure or above 2. Install manager: "Unkonfiguriert",
    // "Ungeschützt", "Geschützt", "Fehler". Others: the number.
    std::string DriveGetSelectionText(std::string_view drive);
    // Sends 2 (protected) when the flag is set, 1 otherwise.
    bool DriveSetSelection(std::string_view drive, bool protect);
    // Sends the value as given.
    bool DriveSetSelectionValue(std::string_view drive, std::uint32_t value);

    // Digest of C:, 32 upper-case hex digits; "Fehler" on failure.
    std::string DigestHex();
    std::string DriveDigestHex(std::string_view drive);
    // Stores the digest of the password on C:.
    bool SetPassword(const Password& password);
    bool DriveSetPassword(std::string_view drive, const Password& password);
    // The typed password against the digest of C: (PasswordMatches for this program).
    bool PasswordMatches(const Password& typed);

    // Writes BootExecute for the wanted protection (not in the deploy tool), then sends
    // protect at next start or unprotect. A failed registry write does not stop the request.
    bool SetProtection(std::string_view drive, bool protect);
    // SetProtection(false) for every fixed drive; true when every one succeeded.
    bool UnprotectAllDrives();
    // Sends the commit, then writes BootExecute with the disk check.
    bool DriveCommit(std::string_view drive);
    // One-shot subscription of `event` for the bits of `mask` (8-byte record of a 32-bit
    // caller).
    bool DriveSubscribe(std::string_view drive, const platform::Event& event, std::uint32_t mask);
    // The same on an event of its own whose wait also ends when the volume's host goes
    // away; nullptr when the subscription failed.
    std::unique_ptr<platform::WatchedEvent> DriveSubscribeWatched(std::string_view drive,
                                                                  std::uint32_t mask);
    bool UnprotectForRestarts(std::string_view drive, std::uint32_t count);
    // Unprotect C: until the date-time; false without sending for a value that is no date.
    bool UnprotectUntil(TDateTime until);
    bool DriveUnprotectUntil(std::string_view drive, TDateTime until);

    // The service's job flag on C:; 255 when the request fails.
    std::uint32_t GetJobFlag();
    bool SetJobFlag(std::uint32_t value);

    // Cluster usage of a Protected or Committing volume (no program of the station asks).
    std::optional<ctl::ClusterUsageRecord> DriveClusterUsage(std::string_view drive);

    // Appends "X:" for every fixed drive in letter order; existing entries stay.
    void FixedDrives(std::vector<std::string>& list);
    std::vector<std::string> FixedDrives();

    // Exit flags as Windows takes them (callers pass 6: restart, forced). True when accepted.
    bool ShutdownWindows(std::uint32_t exit_flags);

    // "major.minor.release.build" of the running program.
    std::string ProgramVersionText() const;

    // BootExecute: the boot program alone while protection is wanted, else with the disk check.
    bool WriteBootExecute(bool protect);

  private:
    // The Manager shows a volume that could not be opened; the others keep quiet.
    void report_open_failure(const DriverResult<void>& r, const char* request);

    ProgramKind kind_;
    DriverEnvironment env_;
    DriverClient client_;
};

}  // namespace zv
