#pragma once
// One log line per kind of event in each period, with the number of those left out since:
// a flood of the same bad input cannot flood a log. The caller keeps the time (any steady
// count from a fixed point) and its own lock.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zv {

class LineLimit {
  public:
    using Time = std::chrono::nanoseconds;

    explicit LineLimit(Time every = std::chrono::seconds(10)) : every_(every) {}

    // Whether a line for `kind` is due at `now`: then how many of that kind were left out
    // since its last line (which starts the period again); nothing while the period runs.
    std::optional<std::uint64_t> pass(const std::string& kind, Time now);

  private:
    struct Seen {
        Time last{};
        bool written = false;
        std::uint64_t left_out = 0;
    };
    Time every_;
    std::map<std::string, Seen> seen_;
};

}  // namespace zv
