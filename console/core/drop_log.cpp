#include "console/core/drop_log.h"

namespace zv::console {

void DropLog::drop(const std::string& reason, const std::string& detail,
                   std::chrono::steady_clock::time_point now) {
    std::string line;
    {
        std::lock_guard g(lock_);
        auto& s = seen_[reason];
        if (s.written && now - s.last < every_) {
            ++s.suppressed;
            return;
        }
        line = "dropped: " + reason + " (" + detail + ")";
        if (s.suppressed) line += ", " + std::to_string(s.suppressed) + " more since the last line";
        s = Seen{now, true, 0};
    }
    if (sink_) sink_(line);
}

}  // namespace zv::console
