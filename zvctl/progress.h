#pragma once
// The progress of a commit on a terminal: percent of the clusters brought home, the rate
// and the time left, redrawn in place on one line. Not on a terminal (a pipe, a file) it
// shows nothing, so scripts read only the result lines.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "control/driver_client.h"
#include "platform/host_watch.h"

namespace zv::zvctl {

struct ProgressSample {
    std::chrono::milliseconds at{0};  // since the commit was started
    std::uint64_t home = 0;           // clusters brought home so far
    std::uint64_t total = 0;          // clusters away from home when the commit began
};

// "0:07", "12:30", "1:02:03".
std::string duration_text(std::chrono::seconds s);

// The line for one look at the commit: "Übernahme  42 %  1234 von 2900 Clustern  850
// Cluster/s  noch 0:02"; rate and time left unknown until the commit has moved.
std::string progress_line(const ProgressSample& now, std::optional<double> clusters_per_second);

class ProgressView {
  public:
    // The rate is taken over the samples of this window, so it follows changes of speed
    // without jumping at every look.
    static constexpr std::chrono::milliseconds kRateWindow{5000};

    explicit ProgressView(bool terminal) : terminal_(terminal) {}

    // What to write for this sample (empty when not on a terminal): the line redrawn over
    // the one before it.
    std::string update(const ProgressSample& sample);
    // What to write when the commit has ended, before the result lines: the last line is
    // kept and closed (nothing when none was drawn).
    std::string finish();
    bool drawn() const { return drawn_; }

  private:
    bool terminal_;
    bool drawn_ = false;
    std::deque<ProgressSample> window_;
};

// Waits for `ended` (the subscription of the commit's end) up to `timeout`; while it
// waits and `draw` is set, the commit's progress is asked for every `every` and each
// text of a ProgressView on a terminal goes to `draw`. Success when the end came, else
// whether time ran out or the volume's host went away.
Result<void, platform::WaitError> watch_commit(
    DriverClient& client, const std::string& drive, platform::WatchedEvent& ended,
    std::chrono::milliseconds timeout, const std::function<void(std::string_view)>& draw,
    std::chrono::milliseconds every = std::chrono::milliseconds(250));

}  // namespace zv::zvctl
