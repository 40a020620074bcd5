// The block watcher on real named events: a set is seen at once, a reset or a removed
// event within a poll period, a missing event never blocks, and stopping releases.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/named_events.h"
#include "statusdisplay/block_watch.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace zv::statusdisplay {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class BlockWatchTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    std::unique_ptr<BlockWatcher> watch() {
        return std::make_unique<BlockWatcher>(
            paths, [this] { ++blocks; }, [this] { ++unblocks; });
    }
    std::unique_ptr<platform::NamedEvent> event() {
        auto e = platform::NamedEvent::open_or_create(paths, kInputBlockEvent,
                                                      platform::EventReset::Manual);
        return e ? std::move(*e) : nullptr;
    }
    // How long until `done` holds, or nullopt after a second.
    template <class Pred>
    std::optional<std::chrono::milliseconds> time_until(Pred done) {
        const auto t0 = Clock::now();
        if (!test::wait_until(done, 1s)) return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    }

    test::TempDir dir;
    platform::StationPaths paths{dir.path(), dir.path() / "run"};
    std::atomic<int> blocks{0}, unblocks{0};
};

TEST_F(BlockWatchTest, SetBlocksAndResetReleasesWithin100ms) {
    auto e = event();
    ASSERT_TRUE(e);
    auto w = watch();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(blocks, 0);
    for (int round = 1; round <= 3; ++round) {
        e->set();
        auto t = time_until([&] { return blocks == round; });
        ASSERT_TRUE(t);
        EXPECT_LT(*t, 100ms);
        EXPECT_TRUE(w->blocked());
        e->reset();
        t = time_until([&] { return unblocks == round; });
        ASSERT_TRUE(t);
        EXPECT_LT(*t, 100ms);
    }
    EXPECT_EQ(blocks, 3);
}

TEST_F(BlockWatchTest, MissingEventNeverBlocksAndALateOneIsFound) {
    auto w = watch();
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(blocks, 0);
    auto e = event();
    ASSERT_TRUE(e);
    e->set();
    EXPECT_TRUE(time_until([&] { return blocks == 1; }));
}

TEST_F(BlockWatchTest, RemovedEventReleasesTheBlock) {
    auto e = event();
    ASSERT_TRUE(e);
    e->set();
    auto w = watch();
    ASSERT_TRUE(time_until([&] { return blocks == 1; }));
    std::filesystem::remove(*paths.event(kInputBlockEvent));
    EXPECT_TRUE(time_until([&] { return unblocks == 1; }));
}

TEST_F(BlockWatchTest, StoppingReleasesAHeldBlock) {
    auto e = event();
    ASSERT_TRUE(e);
    e->set();
    auto w = watch();
    ASSERT_TRUE(time_until([&] { return blocks == 1; }));
    w.reset();
    EXPECT_EQ(unblocks, 1);
}

}  // namespace
}  // namespace zv::statusdisplay
