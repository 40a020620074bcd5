#include "testing/recording_start.h"

namespace zv::platform {

bool RecordingStart::start(const std::string& user, const std::vector<std::string>& command) {
    std::lock_guard g(mu_);
    calls_.push_back({user, command, std::nullopt});
    return true;
}

bool RecordingStart::run_with_limit(const std::string& user,
                                    const std::vector<std::string>& command,
                                    std::chrono::milliseconds limit) {
    std::lock_guard g(mu_);
    calls_.push_back({user, command, limit});
    return true;
}

std::vector<RecordingStart::Call> RecordingStart::calls() const {
    std::lock_guard g(mu_);
    return calls_;
}

}  // namespace zv::platform
