#pragma once
// tools: facts about the running system as the programs probe them, and the calls to the
// USB device-control device.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/devices.h"
#include "platform/paths.h"
#include "stores/registry.h"

namespace zv {

inline constexpr const char* kCurrentVersionKey =
    "\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr const char* kRebootRequiredKey =
    "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update\\RebootRequired";
inline constexpr const char* kWow64ProductKey = "Software\\WOW6432Node\\nlt-systems\\zorvik";
// Where the automatic logon and the logon screen's policies live (the service's job runner and
// the Manager's job editor both write them).
inline constexpr const char* kWinlogonKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
inline constexpr const char* kPoliciesSystemKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

// The last build before the one the install step writes (19045); the update agent needs more.
inline constexpr std::uint32_t kLastOldBuild = 9999;
// "CurrentBuildNumber": text as Windows keeps it ("19045"), a DWORD taken as well; 0 when
// missing or not a number.
std::uint32_t WindowsBuildNumber(const platform::Registry& reg);
// WindowsBuildNumber is above kLastOldBuild.
bool IsWindows10OrLater(const platform::Registry& reg);
// The programs run as 64-bit code here, so the answer is that of this build.
bool IsWindows64();
// The update agent's "RebootRequired" key exists (64-bit view).
bool RebootRequired(const platform::Registry& reg);
// The view the Manager opens the Winlogon key in.
platform::RegView WinlogonView();
// The service's installation check: the product key in the 64-bit view, where a 32-bit
// installer on 64-bit Windows lands under WOW6432Node; the store has one view, so the
// plain key counts as well.
bool ProductKeyExists(const platform::Registry& reg);

std::string UserName(const platform::EnvLookup& env = platform::process_env);
std::string UserDomain(const platform::EnvLookup& env = platform::process_env);

// ---- USB device control -------------------------------------------------------------------

// Each request opens "\\.\DevCtrl" afresh. When it cannot be opened the Manager's copy
// reports it (pass `report`); the service and the install manager pass none.
class UsbControl {
  public:
    explicit UsbControl(platform::StationPaths paths,
                        std::function<void(const std::string&)> report = {})
        : paths_(std::move(paths)), report_(std::move(report)) {}

    // Set level, then apply filter, then reset filter; the result of set level.
    bool UsbSetLevel(std::uint32_t level);
    // Query entry `index`; the 16 bytes on success.
    std::optional<platform::UsbEntry> UsbQuery(std::uint32_t index);
    bool UsbApply();
    bool UsbReset();
    // The first values of entries 0, 1, 2 ... while the query succeeds, joined in decimal:
    // "0", "02", "200", "2" for levels 0 to 3.
    std::string UsbFilterText();

  private:
    // The device's output, or nullopt when it could not be opened or refused.
    std::optional<std::vector<std::uint8_t>> request(std::uint32_t code, std::uint32_t input,
                                                     const char* open_failure,
                                                     std::size_t output_size = 0);
    platform::StationPaths paths_;
    std::function<void(const std::string&)> report_;
};

}  // namespace zv
