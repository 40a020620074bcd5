#include "platform/host_watch.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/control_client.h"
#include "platform/control_server.h"
#include "testing/temp_dir.h"

using namespace zv;
using namespace zv::platform;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A host that keeps every event it is handed, as a subscription does.
class KeepingHost {
  public:
    bool start(const std::filesystem::path& socket) {
        auto s = ControlServer::start(socket, [this](const ServedRequest& r) {
            std::lock_guard g(mu_);
            for (const auto& e : r.events) kept_.push_back(e);
            return ServedAnswer{STATUS_SUCCESS, 0, {}};
        });
        if (!s) return false;
        server_ = std::move(*s);
        return true;
    }
    void stop() { server_.reset(); }
    void signal_all() {
        std::lock_guard g(mu_);
        for (const auto& e : kept_) e->signal();
    }

  private:
    std::mutex mu_;
    std::vector<std::shared_ptr<SignalableEvent>> kept_;
    std::unique_ptr<ControlServer> server_;
};

enum class Then { Signal, Nothing, Stop, Replace, SignalThenStop };

struct Case {
    const char* name;
    Then then;
    bool ok;
    WaitError error;
};

class HostWatchTest : public ::testing::TestWithParam<Case> {
  protected:
    zv::test::TempDir dir;
    StationPaths paths{dir.path(), dir.path() / "run"};
    std::filesystem::path socket = *paths.volume_socket('C');
    KeepingHost host;
};

TEST_P(HostWatchTest, WaitEndsWithTheEventOrTheHost) {
    const Case& c = GetParam();
    ASSERT_TRUE(host.start(socket));
    SocketVolumeControl volumes(paths);
    auto watch = volumes.watch_host("C:");
    ASSERT_TRUE(watch);
    auto event = Event::create(EventReset::Auto);
    ControlRequest subscribe;
    subscribe.events = {event.get()};
    ASSERT_TRUE(volumes.call("C:", subscribe).ok());
    WatchedEvent watched(std::move(event), std::move(watch));

    // Everything happens before the wait starts: it must not depend on seeing it happen.
    KeepingHost successor;
    switch (c.then) {
        case Then::Signal:
            host.signal_all();
            break;
        case Then::Nothing:
            break;
        case Then::Stop:
            host.stop();
            break;
        case Then::Replace:
            host.stop();
            ASSERT_TRUE(successor.start(socket));
            break;
        case Then::SignalThenStop:
            host.signal_all();
            host.stop();
            break;
    }
    const auto from = Clock::now();
    const auto r = watched.wait(c.then == Then::Nothing ? 300ms : 10s);
    const auto took = Clock::now() - from;
    EXPECT_EQ(r.has_value(), c.ok);
    if (!c.ok && !r) {
        EXPECT_EQ(r.error(), c.error);
    }
    if (c.then == Then::Nothing)
        EXPECT_GE(took, 300ms);
    else
        EXPECT_LT(took, 1s);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, HostWatchTest,
    ::testing::Values(Case{"Signalled", Then::Signal, true, WaitError::TimedOut},
                      Case{"TimeLimit", Then::Nothing, false, WaitError::TimedOut},
                      Case{"HostStopped", Then::Stop, false, WaitError::HostGone},
                      Case{"HostReplaced", Then::Replace, false, WaitError::HostGone},
                      Case{"SignalledThenGone", Then::SignalThenStop, true, WaitError::TimedOut}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(HostWatch, GoneWhileWaitingEndsTheWaitAtOnce) {
    zv::test::TempDir dir;
    StationPaths paths{dir.path(), dir.path() / "run"};
    KeepingHost host;
    ASSERT_TRUE(host.start(*paths.volume_socket('C')));
    SocketVolumeControl volumes(paths);
    WatchedEvent watched(Event::create(EventReset::Auto), volumes.watch_host("C:"));
    std::thread cut([&] {
        std::this_thread::sleep_for(100ms);
        host.stop();
    });
    const auto from = Clock::now();
    const auto r = watched.wait(-1ms);
    cut.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), WaitError::HostGone);
    EXPECT_LT(Clock::now() - from, 1s);
}

TEST(HostWatch, NobodyServingIsNoWatch) {
    zv::test::TempDir dir;
    StationPaths paths{dir.path(), dir.path() / "run"};
    SocketVolumeControl volumes(paths);
    EXPECT_FALSE(volumes.watch_host("C:"));
    EXPECT_FALSE(volumes.watch_host("C:\\x"));
}

}  // namespace
