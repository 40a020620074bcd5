#include "control/volume_metrics.h"

namespace zv {

void CommitWatch::observe(const std::vector<VolumeStatus>& volumes,
                          std::chrono::system_clock::time_point now) {
    for (const VolumeStatus& v : volumes) {
        if (!v.commit) continue;
        const auto [it, first] = seen_.try_emplace(v.drive);
        Seen& s = it->second;
        const std::uint32_t ended = v.commit->ended;
        const bool phase_ended = v.commit->phase == raw(ctl::CommitPhase::Done) ||
                                 v.commit->phase == raw(ctl::CommitPhase::Aborted);
        if (first) {
            // Ended before anyone looked: the result is known, the time is not.
            if (ended > 0 && phase_ended)
                s.last = Last{std::nullopt, v.commit->phase == raw(ctl::CommitPhase::Done)};
        } else {
            // A new start counts from zero.
            const std::uint32_t before = v.commit->start == s.start ? s.ended : 0;
            if (ended > before && phase_ended)
                s.last = Last{now, v.commit->phase == raw(ctl::CommitPhase::Done)};
        }
        s.start = v.commit->start;
        s.ended = ended;
    }
}

std::optional<CommitWatch::Last> CommitWatch::last(const std::string& drive) const {
    const auto it = seen_.find(drive);
    if (it == seen_.end()) return std::nullopt;
    return it->second.last;
}

std::vector<MetricFamily> volume_metric_families(const std::vector<VolumeStatus>& volumes,
                                                 const CommitWatch& commits,
                                                 std::chrono::system_clock::time_point now) {
    MetricFamily up = gauge_family("zorvik_volume_up", "Whether the volume answered its state.");
    MetricFamily prot =
        gauge_family("zorvik_volume_protected",
                     "Whether the volume is protected now (protected or committing).");
    MetricFamily state =
        gauge_family("zorvik_volume_state", "The state the volume is in (1 for the current one).");
    MetricFamily mode = gauge_family("zorvik_volume_mode",
                                     "What the volume's next start does (1 for the current mode).");
    MetricFamily used = gauge_family("zorvik_volume_overlay_used_clusters",
                                     "Clusters written to the overlay since the volume started.");
    MetricFamily free =
        gauge_family("zorvik_volume_overlay_free_clusters", "Clusters the overlay may still take.");
    MetricFamily ratio =
        gauge_family("zorvik_volume_overlay_used_ratio", "Share of the overlay in use, 0 to 1.");
    MetricFamily running =
        gauge_family("zorvik_volume_commit_running", "Whether a commit runs now.");
    MetricFamily progress =
        gauge_family("zorvik_volume_commit_progress_ratio",
                     "Share of the latest commit's clusters brought home, 0 to 1.");
    MetricFamily last_at = gauge_family("zorvik_volume_last_commit_timestamp_seconds",
                                        "When the latest commit was seen to end (Unix time).");
    MetricFamily last_ok =
        gauge_family("zorvik_volume_last_commit_success",
                     "Whether the latest commit finished (1) or was aborted (0).");
    using Labels = std::vector<std::pair<std::string, std::string>>;
    for (const VolumeStatus& v : volumes) {
        const Labels drive{{"drive", v.drive}};
        up.samples.push_back({drive, v.error ? 0.0 : 1.0});
        if (const auto last = commits.last(v.drive)) {
            if (last->at) last_at.samples.push_back({drive, unix_seconds(*last->at)});
            last_ok.samples.push_back({drive, last->done ? 1.0 : 0.0});
        }
        if (v.error) continue;
        const bool on =
            v.state == ctl::FilterState::Protected || v.state == ctl::FilterState::Committing;
        prot.samples.push_back({drive, on ? 1.0 : 0.0});
        for (std::uint32_t s = 0; s < 6; ++s)
            state.samples.push_back(
                {{{"drive", v.drive}, {"state", state_name(static_cast<ctl::FilterState>(s))}},
                 raw(v.state) == s ? 1.0 : 0.0});
        if (v.mode)
            for (std::uint32_t m = 0; m < 4; ++m)
                mode.samples.push_back(
                    {{{"drive", v.drive}, {"mode", mode_name(m)}}, v.mode->mode == m ? 1.0 : 0.0});
        if (v.overlay) {
            used.samples.push_back({drive, static_cast<double>(v.overlay->used)});
            free.samples.push_back({drive, static_cast<double>(v.overlay->free_left)});
            const double all =
                static_cast<double>(v.overlay->used) + static_cast<double>(v.overlay->free_left);
            ratio.samples.push_back(
                {drive, all > 0 ? static_cast<double>(v.overlay->used) / all : 1.0});
        }
        if (v.commit) {
            running.samples.push_back(
                {drive, v.commit->phase == raw(ctl::CommitPhase::Running) ? 1.0 : 0.0});
            if (v.commit->phase != raw(ctl::CommitPhase::None))
                progress.samples.push_back(
                    {drive, v.commit->total_clusters == 0
                                ? 1.0
                                : static_cast<double>(v.commit->home_clusters) /
                                      static_cast<double>(v.commit->total_clusters)});
        }
    }
    return {up,
            prot,
            state,
            mode,
            used,
            free,
            ratio,
            running,
            progress,
            last_at,
            last_ok,
            {"zorvik_overlay_warning_ratio",
             "Overlay share from which it is shown as filling up.",
             "gauge",
             {{{}, kOverlayWarningPercent / 100.0}}},
            {"zorvik_overlay_critical_ratio",
             "Overlay share from which it is shown as nearly full.",
             "gauge",
             {{{}, kOverlayCriticalPercent / 100.0}}},
            refresh_family(now)};
}

}  // namespace zv
