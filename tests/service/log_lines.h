#pragma once
// The lines a service's debug log wrote, kept for the assertions of the service tests.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "service/debug_log.h"

namespace zv::service {

// Lines the debug log wrote, for the assertions.
class LogLines {
  public:
    DebugLog::Sink sink() {
        return [this](std::string_view line) {
            std::lock_guard g(mu_);
            lines_.emplace_back(line);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard g(mu_);
        return lines_;
    }
    bool contains(std::string_view part) const {
        std::lock_guard g(mu_);
        for (const auto& l : lines_)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    void clear() {
        std::lock_guard g(mu_);
        lines_.clear();
    }

  private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};

}  // namespace zv::service
