#pragma once
// One log line per reason a record was dropped, at most every ten seconds, with the number
// of drops of that reason left unsaid since: a flood of bad records cannot flood the log.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "base/line_limit.h"

namespace zv::console {

class DropLog {
  public:
    using Sink = std::function<void(const std::string&)>;
    explicit DropLog(Sink sink, std::chrono::seconds every = std::chrono::seconds(10))
        : sink_(std::move(sink)), limit_(every) {}

    // `reason` groups the lines; `detail` (the peer, say) goes into the written one.
    void drop(const std::string& reason, const std::string& detail,
              std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

  private:
    Sink sink_;
    std::mutex lock_;
    LineLimit limit_;
};

}  // namespace zv::console
