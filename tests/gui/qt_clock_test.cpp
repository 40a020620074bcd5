// Timers of the Qt clock fire on the event loop, once or repeatedly, and stop.
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QTest>

#include "gui/qt_clock.h"

namespace zv::gui {
namespace {

using namespace std::chrono_literals;

TEST(QtClock, SingleShotFiresOnce) {
    QtClock clock;
    int fired = 0;
    auto timer = clock.make_timer([&] { ++fired; });
    timer->start(10ms, false);
    EXPECT_TRUE(timer->active());
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, 2000));
    QTest::qWait(40);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->active());
}

TEST(QtClock, RepeatingFiresUntilStoppedAndNotAfterDestruction) {
    QtClock clock;
    int fired = 0;
    auto timer = clock.make_timer([&] { ++fired; });
    timer->start(5ms, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired >= 3; }, 2000));
    timer->stop();
    const int at_stop = fired;
    QTest::qWait(30);
    EXPECT_EQ(fired, at_stop);
    timer->start(5ms, true);
    timer.reset();
    QTest::qWait(30);
    EXPECT_EQ(fired, at_stop);
}

TEST(QtClock, NowIsTheSystemClock) {
    QtClock clock;
    const auto d = clock.now() - std::chrono::system_clock::now();
    EXPECT_LT(std::chrono::abs(d), 1s);
}

}  // namespace
}  // namespace zv::gui
