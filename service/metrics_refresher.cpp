#include "service/metrics_refresher.h"

#include "common/prometheus_text.h"

namespace zv::service {

MetricsRefresher::MetricsRefresher(platform::VolumeControl& volumes, DriveSource drives,
                                   MetricsSettings settings, Now now)
    : volumes_(volumes),
      drives_(std::move(drives)),
      settings_(std::move(settings)),
      now_(std::move(now)) {}

MetricsRefresher::~MetricsRefresher() { stop(); }

bool MetricsRefresher::refresh() {
    if (!settings_.enabled) return false;
    DriverClient client(volumes_);
    const auto volumes = read_station_status(client, drives_);
    const auto now = now_();
    commits_.observe(volumes, now);
    return write_metrics_file(settings_, kMetricsFileName,
                              prometheus_text(volume_metric_families(volumes, commits_, now)));
}

void MetricsRefresher::start() {
    if (!settings_.enabled || thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this] {
        std::unique_lock g(m_);
        while (!stopping_) {
            g.unlock();
            refresh();
            g.lock();
            cv_.wait_for(g, settings_.interval, [this] { return stopping_; });
        }
    });
}

void MetricsRefresher::stop() {
    {
        std::lock_guard g(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

}  // namespace zv::service
