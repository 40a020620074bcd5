#pragma once
// A power facility that records what it was asked to do and does nothing.
#include <mutex>
#include <vector>

#include "platform/power.h"

namespace zv::platform {

class RecordingPower : public Power {
  public:
    explicit RecordingPower(bool accept = true) : accept_(accept) {}
    bool request(PowerAction action) override;
    std::vector<PowerAction> calls() const;

  private:
    bool accept_;
    mutable std::mutex mu_;
    std::vector<PowerAction> calls_;
};

}  // namespace zv::platform
