#include "gui/qt_clock.h"

#include <QTimer>

namespace zv::gui {
namespace {

class QtTimer : public Timer {
  public:
    explicit QtTimer(std::function<void()> fire) : fire_(std::move(fire)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { fire_(); });
    }
    void start(std::chrono::milliseconds interval, bool repeat) override {
        timer_.setSingleShot(!repeat);
        timer_.start(interval);
    }
    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.isActive(); }

  private:
    std::function<void()> fire_;
    QTimer timer_;
};

}  // namespace

std::chrono::system_clock::time_point QtClock::now() const {
    return std::chrono::system_clock::now();
}

std::unique_ptr<Timer> QtClock::make_timer(std::function<void()> fire) {
    return std::make_unique<QtTimer>(std::move(fire));
}

}  // namespace zv::gui
