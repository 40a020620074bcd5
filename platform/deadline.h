#pragma once
// Deadlines for waits on descriptors, on the monotonic clock.
#include <algorithm>
#include <chrono>
#include <optional>

namespace zv::platform {

using Clock = std::chrono::steady_clock;
// No value: wait as long as it takes.
using Deadline = std::optional<Clock::time_point>;

// A negative timeout means no deadline.
inline Deadline deadline_after(std::chrono::milliseconds timeout) {
    if (timeout.count() < 0) return std::nullopt;
    return Clock::now() + timeout;
}

// Milliseconds left for poll(2): -1 without a deadline, 0 once it passed.
inline int poll_timeout(Deadline deadline) {
    if (!deadline) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

inline bool passed(Deadline deadline) { return deadline && Clock::now() >= *deadline; }

}  // namespace zv::platform
