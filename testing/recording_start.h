#pragma once
// An interactive start that remembers what it was asked to start and starts nothing.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/interactive.h"

namespace zv::platform {

class RecordingStart : public InteractiveStart {
  public:
    struct Call {
        std::string user;
        std::vector<std::string> command;
        std::optional<std::chrono::milliseconds> limit;
    };
    bool start(const std::string& user, const std::vector<std::string>& command) override;
    bool run_with_limit(const std::string& user, const std::vector<std::string>& command,
                        std::chrono::milliseconds limit) override;
    std::vector<Call> calls() const;

  private:
    mutable std::mutex mu_;
    std::vector<Call> calls_;
};

}  // namespace zv::platform
