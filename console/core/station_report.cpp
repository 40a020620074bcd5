#include "console/core/station_report.h"

#include "base/text.h"
#include "common/json_writer.h"

namespace zv::console {

namespace {

const char* protection_name(std::int32_t s) {
    if (s == 1) return "on";
    if (s == 0) return "off";
    if (s == TStatusRecord::kGoingDown) return "going_down";
    return "unknown";
}

bool seen(const StationEntry& e) { return e.last_seen != std::chrono::system_clock::time_point{}; }

}  // namespace

std::string stations_json(const std::vector<StationEntry>& stations) {
    JsonWriter w;
    w.begin_object().key("stations").begin_array();
    for (const StationEntry& e : stations) {
        const TStatusRecord& r = e.record;
        w.begin_object()
            .key("name")
            .value(ansi_to_utf8(r.computer_name))
            .key("group")
            .value(e.group)
            .key("address")
            .value(r.station_address)
            .key("mac")
            .value(r.mac_address)
            .key("room")
            .value(ansi_to_utf8(r.room))
            .key("version")
            .value(ansi_to_utf8(r.product_version))
            .key("protection")
            .value(protection_name(r.protection_state))
            .key("protection_state")
            .value(r.protection_state)
            .key("drives")
            .value(ansi_to_utf8(r.drive_list))
            .key("usb_level");
        if (r.usb_level == TStatusRecord::kUsbLevelUnknown)
            w.null();
        else
            w.value(r.usb_level);
        w.key("authenticated")
            .value(r.authenticated != 0)
            .key("message")
            .value(ansi_to_utf8(r.message))
            .key("answered")
            .value(e.answered)
            .key("last_seen");
        if (seen(e))
            w.value(static_cast<std::int64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(e.last_seen.time_since_epoch())
                    .count()));
        else
            w.null();
        w.end_object();
    }
    w.end_array().end_object();
    return w.text();
}

std::vector<MetricFamily> station_metric_families(const std::vector<StationEntry>& stations,
                                                  std::chrono::system_clock::time_point now) {
    MetricFamily up = gauge_family("zorvik_station_up",
                                   "Whether the station reported since the polling (re)started.");
    MetricFamily prot =
        gauge_family("zorvik_station_protected", "Whether the station is protected.");
    MetricFamily auth = gauge_family("zorvik_station_authenticated",
                                     "Whether the station's password is known to the console.");
    MetricFamily usb =
        gauge_family("zorvik_station_usb_level", "The USB level the station reported.");
    MetricFamily last = gauge_family("zorvik_station_last_seen_timestamp_seconds",
                                     "When the station last reported (Unix time).");
    for (const StationEntry& e : stations) {
        const TStatusRecord& r = e.record;
        const std::vector<std::pair<std::string, std::string>> labels{
            {"station", ansi_to_utf8(r.computer_name)},
            {"group", e.group},
            {"address", r.station_address}};
        up.samples.push_back({labels, e.answered ? 1.0 : 0.0});
        if (r.protection_state == 0 || r.protection_state == 1)
            prot.samples.push_back({labels, static_cast<double>(r.protection_state)});
        auth.samples.push_back({labels, r.authenticated ? 1.0 : 0.0});
        if (r.usb_level != TStatusRecord::kUsbLevelUnknown)
            usb.samples.push_back({labels, static_cast<double>(r.usb_level)});
        if (seen(e)) last.samples.push_back({labels, unix_seconds(e.last_seen)});
    }
    return {up, prot, auth, usb, last, refresh_family(now)};
}

}  // namespace zv::console
