#pragma once
// What a station's volumes are doing, read through the driver client in one pass: state,
// mode, how full each overlay is and where the latest commit stands. The tools print it,
// the service and the console turn it into metrics; the overlay's levels are the ones the
// Manager warns at.
//
// The JSON form (zvctl status --json) is one object:
//   {"volumes":[{"drive":"C:","state":1,"state_name":"protected",
//                "mode":1,"mode_name":"on","mode_argument":0,
//                "overlay":{"used_clusters":42,"free_clusters":1000,"sectors_per_cluster":8,
//                           "percent_used":4,"level":"ok"},
//                "commit":{"phase":"none","ended":0,"total_clusters":0,"home_clusters":0},
//                "error":null}]}
// "overlay" is null unless the volume is protected or committing, "mode" and "commit" are
// null when the volume did not answer them; "error" is the status ("0xC0000008") of a
// volume whose state could not be read, and then everything else is null. Members are only
// ever added.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/nt_status.h"
#include "control/dfunc.h"
#include "control/driver_client.h"
#include "driver/control_codes.h"

namespace zv {

// Overlay usage: a warning from this share used, critical from the next or with nothing left.
inline constexpr int kOverlayWarningPercent = 75;
inline constexpr int kOverlayCriticalPercent = 90;

enum class UsageLevel { ok, warning, critical };
// "ok", "warning", "critical".
const char* usage_level_name(UsageLevel level);

struct OverlayShare {
    std::uint64_t used = 0;       // clusters written since the start
    std::uint64_t free_left = 0;  // clusters the overlay may still take
    std::uint32_t sectors_per_cluster = 0;
    int percent_used = 0;  // of used + free_left, rounded down
    UsageLevel level = UsageLevel::ok;
};
OverlayShare overlay_share(const ctl::ClusterUsageRecord& record);

struct VolumeStatus {
    std::string drive;  // "C:"
    // The state could not be read (the volume is not served): nothing else is known.
    std::optional<NtStatus> error;
    ctl::FilterState state = ctl::FilterState::Failed;
    std::optional<ctl::ModeRecord> mode;
    std::optional<OverlayShare> overlay;
    std::optional<ctl::CommitProgressRecord> commit;
};

VolumeStatus read_volume_status(DriverClient& client, std::string_view drive);
// Every fixed drive of `drives`, in letter order.
std::vector<VolumeStatus> read_station_status(DriverClient& client, const DriveSource& drives);

// Names that stay the same in every language: "passthrough", "protected", "committing",
// "wait_online", "loading", "failed" ("unknown" otherwise).
const char* state_name(ctl::FilterState state);
// "off", "on", "off_for_restarts", "off_until_date" ("unknown" otherwise).
const char* mode_name(std::uint32_t mode);
// "none", "running", "done", "aborted" ("unknown" otherwise).
const char* commit_phase_name(std::uint32_t phase);

std::string status_json(const std::vector<VolumeStatus>& volumes);

}  // namespace zv
