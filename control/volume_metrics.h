#pragma once
// A station's volumes as Prometheus metrics (common/prometheus_text.h), every name with the
// prefix "zorvik_" and its unit at the end:
//   zorvik_volume_up{drive}                         1 when the volume answered
//   zorvik_volume_protected{drive}                  1 while protected or committing
//   zorvik_volume_state{drive,state}                1 for the state it is in (state_name())
//   zorvik_volume_mode{drive,mode}                  1 for what its next start does (mode_name())
//   zorvik_volume_overlay_used_clusters{drive}      clusters written since the start
//   zorvik_volume_overlay_free_clusters{drive}      clusters the overlay may still take
//   zorvik_volume_overlay_used_ratio{drive}         used / (used + free), 0 to 1
//   zorvik_volume_commit_running{drive}             1 while a commit runs
//   zorvik_volume_commit_progress_ratio{drive}      clusters home / away at its start
//   zorvik_volume_last_commit_timestamp_seconds{drive}  when the latest commit was seen to end
//   zorvik_volume_last_commit_success{drive}        1 done, 0 aborted
//   zorvik_overlay_warning_ratio, zorvik_overlay_critical_ratio   the levels to alarm at
//   zorvik_metrics_refresh_timestamp_seconds        when this was written
// The overlay samples exist only for protected or committing volumes, the last-commit ones
// once a commit has been seen to end.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/prometheus_text.h"
#include "control/volume_status.h"

namespace zv {

// What a watcher remembers of each volume's commits between its looks: a commit counts as
// ended when the volume's count of ended commits has moved, and is stamped with the time
// of that look. A volume's new start (another start token) counts from zero again.
class CommitWatch {
  public:
    struct Last {
        // Unknown for a commit that ended before the first look.
        std::optional<std::chrono::system_clock::time_point> at;
        bool done = false;
    };
    void observe(const std::vector<VolumeStatus>& volumes,
                 std::chrono::system_clock::time_point now);
    std::optional<Last> last(const std::string& drive) const;

  private:
    struct Seen {
        std::uint64_t start = 0;
        std::uint32_t ended = 0;
        std::optional<Last> last;
    };
    std::map<std::string, Seen> seen_;
};

std::vector<MetricFamily> volume_metric_families(const std::vector<VolumeStatus>& volumes,
                                                 const CommitWatch& commits,
                                                 std::chrono::system_clock::time_point now);

}  // namespace zv
