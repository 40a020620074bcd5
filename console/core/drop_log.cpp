#include "console/core/drop_log.h"

namespace zv::console {

void DropLog::drop(const std::string& reason, const std::string& detail,
                   std::chrono::steady_clock::time_point now) {
    std::string line;
    {
        std::lock_guard g(lock_);
        const auto left_out = limit_.pass(reason, now.time_since_epoch());
        if (!left_out) return;
        line = "dropped: " + reason + " (" + detail + ")";
        if (*left_out) line += ", " + std::to_string(*left_out) + " more since the last line";
    }
    if (sink_) sink_(line);
}

}  // namespace zv::console
