#pragma once
// Time for presenters: the wall clock and one-shot/periodic timers behind an interface,
// so a test moves time forward instead of waiting.

#include <chrono>
#include <functional>
#include <memory>

namespace zv::gui {

class Timer {
  public:
    virtual ~Timer() = default;
    // (Re)starts the timer; `repeat` fires every interval until stop().
    virtual void start(std::chrono::milliseconds interval, bool repeat) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
    // A timer that calls `fire` on the presenter's (window) thread. It stops when destroyed.
    virtual std::unique_ptr<Timer> make_timer(std::function<void()> fire) = 0;
};

}  // namespace zv::gui
