#pragma once
// The console's stations for scripts and monitoring: the table as JSON (zvcons-cli list
// --json) and as Prometheus metrics (common/prometheus_text.h).
//
// JSON: {"stations":[{"name":"PC1","group":"Raum 1","address":"10.0.0.2",
//   "mac":"00-11-22-33-44-55","room":"","version":"4.0.1234","protection":"on",
//   "protection_state":1,"drives":"C:","usb_level":0,"authenticated":true,"message":"",
//   "answered":true,"last_seen":1800000000}]}
// "protection" is "on", "off", "going_down" (99) or "unknown"; "usb_level" is null when
// the station could not tell it; "last_seen" (Unix seconds) is null before its first
// report in this run; "answered": it reported since the polling (re)started. Texts the
// stations send in their 8-bit code page are given as UTF-8. Members are only ever added.
//
// Metrics, labels station, group and address on each:
//   zorvik_station_up               1 when it reported since the polling (re)started
//   zorvik_station_protected        1 protected, 0 not (no sample while unknown)
//   zorvik_station_authenticated    1 when its password is known to the console
//   zorvik_station_usb_level        the USB level it reported
//   zorvik_station_last_seen_timestamp_seconds   its latest report (Unix time)
//   zorvik_metrics_refresh_timestamp_seconds     when these were written
#include <chrono>
#include <string>
#include <vector>

#include "common/prometheus_text.h"
#include "console/core/console_view.h"

namespace zv::console {

inline constexpr const char* kConsoleMetricsFileName = "zorvik_console.prom";

std::string stations_json(const std::vector<StationEntry>& stations);

std::vector<MetricFamily> station_metric_families(const std::vector<StationEntry>& stations,
                                                  std::chrono::system_clock::time_point now);

}  // namespace zv::console
