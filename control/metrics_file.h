#pragma once
// The metrics file for node_exporter's textfile collector: FOLDER/NAME.prom replaced whole
// on every refresh. Off when the folder does not exist (no collector on this PC) or the
// settings say so.
//
//   ROOT/metrics.conf (service) or the console's own file:
//     enabled = yes|no          default yes
//     folder = /var/lib/prometheus/node-exporter
//     interval = 10             seconds between refreshes, at least 1
#include <chrono>
#include <filesystem>
#include <string_view>

namespace zv {

inline constexpr const char* kDefaultMetricsFolder = "/var/lib/prometheus/node-exporter";

struct MetricsSettings {
    bool enabled = true;
    std::filesystem::path folder = kDefaultMetricsFolder;
    std::chrono::seconds interval{10};

    // Defaults, then the file's keys; a missing file keeps the defaults.
    static MetricsSettings load(const std::filesystem::path& file);
};

// Writes `text` as FOLDER/NAME; false when metrics are off, the folder is missing or the
// write failed.
bool write_metrics_file(const MetricsSettings& settings, std::string_view name,
                        std::string_view text);

}  // namespace zv
