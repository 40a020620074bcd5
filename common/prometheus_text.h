#pragma once
// The Prometheus text exposition format (version 0.0.4), as node_exporter's textfile
// collector reads it: per family a HELP and a TYPE line, then its samples. Label values
// and help texts are escaped; texts that are not UTF-8 get U+FFFD.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace zv {

struct MetricSample {
    std::vector<std::pair<std::string, std::string>> labels;
    double value = 0;
};

struct MetricFamily {
    std::string name;  // [a-zA-Z_:][a-zA-Z0-9_:]*, with its unit at the end
    std::string help;
    std::string type;  // "gauge" or "counter"
    std::vector<MetricSample> samples;
};

// A family of gauges, its samples still to come.
MetricFamily gauge_family(std::string name, std::string help);
// The family that closes every set of metrics written: when it was written.
MetricFamily refresh_family(std::chrono::system_clock::time_point now);

std::string prometheus_text(const std::vector<MetricFamily>& families);

// Seconds since 1970, as the samples of "..._timestamp_seconds" carry them.
double unix_seconds(std::chrono::system_clock::time_point t);

}  // namespace zv
