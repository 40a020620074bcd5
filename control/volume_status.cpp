#include "control/volume_status.h"

#include "base/hex.h"
#include "common/json_writer.h"

namespace zv {

const char* usage_level_name(UsageLevel level) {
    switch (level) {
        case UsageLevel::ok:
            return "ok";
        case UsageLevel::warning:
            return "warning";
        case UsageLevel::critical:
            return "critical";
    }
    return "ok";
}

OverlayShare overlay_share(const ctl::ClusterUsageRecord& r) {
    OverlayShare u;
    u.used = r.used_clusters;
    u.free_left = r.free_map_clusters;
    u.sectors_per_cluster = r.sectors_per_cluster;
    const unsigned __int128 all = static_cast<unsigned __int128>(u.used) + u.free_left;
    u.percent_used =
        all == 0 ? 100 : static_cast<int>(static_cast<unsigned __int128>(u.used) * 100 / all);
    if (u.free_left == 0 || u.percent_used >= kOverlayCriticalPercent)
        u.level = UsageLevel::critical;
    else if (u.percent_used >= kOverlayWarningPercent)
        u.level = UsageLevel::warning;
    return u;
}

VolumeStatus read_volume_status(DriverClient& client, std::string_view drive) {
    VolumeStatus v;
    v.drive = std::string(drive);
    const auto state = client.state(drive);
    if (!state) {
        v.error = state.error();
        return v;
    }
    v.state = *state;
    if (const auto m = client.mode(drive)) v.mode = *m;
    if (v.state == ctl::FilterState::Protected || v.state == ctl::FilterState::Committing)
        if (const auto u = client.cluster_usage(drive)) v.overlay = overlay_share(*u);
    if (const auto p = client.commit_progress(drive)) v.commit = *p;
    return v;
}

std::vector<VolumeStatus> read_station_status(DriverClient& client, const DriveSource& drives) {
    std::vector<std::string> letters;
    AppendFixedDrives(drives, letters);
    std::vector<VolumeStatus> out;
    for (const auto& d : letters) out.push_back(read_volume_status(client, d));
    return out;
}

const char* state_name(ctl::FilterState state) {
    static const char* const names[] = {"passthrough", "protected", "committing",
                                        "wait_online", "loading",   "failed"};
    const auto i = raw(state);
    return i < 6 ? names[i] : "unknown";
}

const char* mode_name(std::uint32_t mode) {
    static const char* const names[] = {"off", "on", "off_for_restarts", "off_until_date"};
    return mode < 4 ? names[mode] : "unknown";
}

const char* commit_phase_name(std::uint32_t phase) {
    static const char* const names[] = {"none", "running", "done", "aborted"};
    return phase < 4 ? names[phase] : "unknown";
}

std::string status_json(const std::vector<VolumeStatus>& volumes) {
    JsonWriter w;
    w.begin_object().key("volumes").begin_array();
    for (const VolumeStatus& v : volumes) {
        w.begin_object().key("drive").value(v.drive);
        if (v.error) {
            w.key("state").null().key("state_name").null();
            w.key("mode").null().key("mode_name").null().key("mode_argument").null();
            w.key("overlay").null().key("commit").null();
            w.key("error").value(hex_text(raw(*v.error), 8));
            w.end_object();
            continue;
        }
        w.key("state").value(raw(v.state)).key("state_name").value(state_name(v.state));
        if (v.mode)
            w.key("mode")
                .value(v.mode->mode)
                .key("mode_name")
                .value(mode_name(v.mode->mode))
                .key("mode_argument")
                .value(v.mode->argument);
        else
            w.key("mode").null().key("mode_name").null().key("mode_argument").null();
        w.key("overlay");
        if (v.overlay)
            w.begin_object()
                .key("used_clusters")
                .value(v.overlay->used)
                .key("free_clusters")
                .value(v.overlay->free_left)
                .key("sectors_per_cluster")
                .value(v.overlay->sectors_per_cluster)
                .key("percent_used")
                .value(v.overlay->percent_used)
                .key("level")
                .value(usage_level_name(v.overlay->level))
                .end_object();
        else
            w.null();
        w.key("commit");
        if (v.commit)
            w.begin_object()
                .key("phase")
                .value(commit_phase_name(v.commit->phase))
                .key("ended")
                .value(v.commit->ended)
                .key("total_clusters")
                .value(v.commit->total_clusters)
                .key("home_clusters")
                .value(v.commit->home_clusters)
                .end_object();
        else
            w.null();
        w.key("error").null();
        w.end_object();
    }
    w.end_array().end_object();
    return w.text();
}

}  // namespace zv
