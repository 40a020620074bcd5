#include "testing/recording_power.h"

namespace zv::platform {

bool RecordingPower::request(PowerAction action) {
    std::lock_guard lock(mu_);
    calls_.push_back(action);
    return accept_;
}

std::vector<PowerAction> RecordingPower::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

}  // namespace zv::platform
