#include "zvctl/progress.h"

#include <algorithm>
#include <cmath>

#include "platform/messages.h"

namespace zv::zvctl {

std::string duration_text(std::chrono::seconds s) {
    const auto total = std::max<std::int64_t>(0, s.count());
    const auto h = total / 3600, m = total / 60 % 60, sec = total % 60;
    auto two = [](std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    if (h > 0) return std::to_string(h) + ":" + two(m) + ":" + two(sec);
    return std::to_string(m) + ":" + two(sec);
}

std::string progress_line(const ProgressSample& now, std::optional<double> rate) {
    const std::uint64_t total = std::max(now.total, now.home);
    const auto percent =
        total == 0 ? 100 : static_cast<int>(static_cast<unsigned __int128>(now.home) * 100 / total);
    const std::string p = std::to_string(percent), home = std::to_string(now.home),
                      all = std::to_string(total);
    if (!rate || *rate <= 0)
        return platform::msgf("Übernahme {0} %  {1} von {2} Clustern", {p, home, all});
    const double left = static_cast<double>(total - now.home) / *rate;
    return platform::msgf(
        "Übernahme {0} %  {1} von {2} Clustern  {3} Cluster/s  noch {4}",
        {p, home, all, std::to_string(static_cast<std::uint64_t>(std::llround(*rate))),
         duration_text(std::chrono::seconds(std::llround(std::ceil(left))))});
}

std::string ProgressView::update(const ProgressSample& sample) {
    if (!terminal_) return {};
    window_.push_back(sample);
    while (window_.size() > 2 && sample.at - window_.front().at > kRateWindow) window_.pop_front();
    std::optional<double> rate;
    const ProgressSample& first = window_.front();
    if (sample.at > first.at && sample.home >= first.home) {
        const double seconds = std::chrono::duration<double>(sample.at - first.at).count();
        rate = static_cast<double>(sample.home - first.home) / seconds;
    }
    drawn_ = true;
    // Back to the line's start, the new text, the rest of the old one cleared.
    return "\r" + progress_line(sample, rate) + "\x1b[K";
}

std::string ProgressView::finish() {
    if (!drawn_) return {};
    drawn_ = false;
    return "\n";
}

Result<void, platform::WaitError> watch_commit(DriverClient& client, const std::string& drive,
                                               platform::WatchedEvent& ended,
                                               std::chrono::milliseconds timeout,
                                               const std::function<void(std::string_view)>& draw,
                                               std::chrono::milliseconds every) {
    if (!draw) return ended.wait(timeout);
    ProgressView view(true);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + timeout;
    bool end = false;
    platform::WaitError why = platform::WaitError::TimedOut;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        const auto waited = ended.wait(std::min(every, left));
        if (waited) {
            end = true;
            break;
        }
        if (waited.error() == platform::WaitError::HostGone) {
            why = platform::WaitError::HostGone;
            break;
        }
        const auto p = client.commit_progress(drive);
        if (!p || p->phase != raw(ctl::CommitPhase::Running)) continue;
        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        draw(view.update(ProgressSample{at, p->home_clusters, p->total_clusters}));
    }
    // The last look shows where it ended: 100 % after a finished commit.
    if (end && view.drawn())
        if (const auto p = client.commit_progress(drive))
            draw("\r" + progress_line(ProgressSample{{}, p->home_clusters, p->total_clusters}, {}) +
                 "\x1b[K");
    draw(view.finish());
    if (!end) return Unexpected(why);
    return {};
}

}  // namespace zv::zvctl
