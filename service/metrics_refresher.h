#pragma once
// The service's metrics file: every interval the station's volumes are read and
// FOLDER/zorvik.prom is replaced (control/metrics_file.h, control/volume_metrics.h). The
// refresher has a thread of its own and its own connections to the volumes, so a slow
// volume never holds the command server.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "control/dfunc.h"
#include "control/metrics_file.h"
#include "control/volume_metrics.h"
#include "platform/control_client.h"

namespace zv::service {

inline constexpr const char* kMetricsFileName = "zorvik.prom";

class MetricsRefresher {
  public:
    using Now = std::function<std::chrono::system_clock::time_point()>;
    MetricsRefresher(
        platform::VolumeControl& volumes, DriveSource drives, MetricsSettings settings,
        Now now = [] { return std::chrono::system_clock::now(); });
    ~MetricsRefresher();

    // One look and one write; false when nothing was written (off, no folder, failed).
    bool refresh();
    // refresh() now and then every interval, until stop(). Nothing runs while metrics are off.
    void start();
    void stop();

  private:
    platform::VolumeControl& volumes_;
    DriveSource drives_;
    MetricsSettings settings_;
    Now now_;
    CommitWatch commits_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zv::service
