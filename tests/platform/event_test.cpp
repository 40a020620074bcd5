#include "platform/event.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace zv::platform;
using namespace std::chrono_literals;

TEST(EventObject, AutoAndManualReset) {
    auto a = Event::create(EventReset::Auto);
    auto m = Event::create(EventReset::Manual);
    ASSERT_TRUE(a && m);
    a->set();
    a->set();  // setting a set event changes nothing
    EXPECT_TRUE(a->wait(0ms));
    EXPECT_FALSE(a->wait(0ms));

    m->set();
    EXPECT_TRUE(m->wait(0ms));
    EXPECT_TRUE(m->wait(0ms));
    m->reset();
    EXPECT_FALSE(m->wait(0ms));

    auto initially = Event::create(EventReset::Auto, true);
    EXPECT_TRUE(initially->wait(0ms));
    EXPECT_FALSE(initially->wait(0ms));
}

TEST(EventObject, WaitTimesOutAndWakesOneAutoWaiterPerSignal) {
    auto e = Event::create(EventReset::Auto);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(e->wait(30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);

    std::atomic<int> woke{0};
    std::thread w1([&] { woke += e->wait(300ms); });
    std::thread w2([&] { woke += e->wait(300ms); });
    std::this_thread::sleep_for(20ms);
    e->set();
    w1.join();
    w2.join();
    EXPECT_EQ(woke.load(), 1);
}

TEST(EventObject, OnlyEventfdsPassAsEvents) {
    auto e = Event::create(EventReset::Manual);
    ASSERT_TRUE(e);
    EXPECT_TRUE(is_eventfd(e->fd()));
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    EXPECT_FALSE(is_eventfd(p[0]));
    ::close(p[0]);
    ::close(p[1]);
    EXPECT_FALSE(is_eventfd(-1));
}

TEST(EventObject, SignalFromTheReceivedCopy) {
    auto e = Event::create(EventReset::Auto);
    ASSERT_TRUE(e);
    SignalableEvent remote(::dup(e->fd()), e->handle());
    EXPECT_EQ(remote.client_handle(), e->handle());
    EXPECT_TRUE(remote.signal());
    EXPECT_TRUE(remote.signal());  // already set: still fine
    EXPECT_TRUE(e->wait(0ms));
    EXPECT_FALSE(e->wait(0ms));
}
