#pragma once
// The clock seam over the system clock and QTimer: timers fire on the Qt event loop of the
// thread that made them (the window thread).

#include "gui/clock.h"

namespace zv::gui {

class QtClock : public Clock {
  public:
    std::chrono::system_clock::time_point now() const override;
    std::unique_ptr<Timer> make_timer(std::function<void()> fire) override;
};

}  // namespace zv::gui
