#pragma once
// Watches the named event "zvblockm" off the window thread: `block` is called once when
// the event becomes set, `unblock` once when it is reset or goes away. Both run on the
// watcher's thread; the window side hands them over to its own thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/paths.h"

namespace zv::statusdisplay {

inline constexpr const char* kInputBlockEvent = "zvblockm";

class BlockWatcher {
  public:
    // How often a missing event is looked for again, and how often a set one is tested
    // for its reset. A set is noticed at once (the watcher waits on the event).
    static constexpr std::chrono::milliseconds kReopenPeriod{100};
    static constexpr std::chrono::milliseconds kPollPeriod{20};

    BlockWatcher(platform::StationPaths paths, std::function<void()> block,
                 std::function<void()> unblock);
    ~BlockWatcher();  // stops; a block still held is released first
    BlockWatcher(const BlockWatcher&) = delete;
    BlockWatcher& operator=(const BlockWatcher&) = delete;

    void stop();
    bool blocked() const { return blocked_; }

  private:
    void run();
    bool pause(std::chrono::milliseconds period);  // false once stopping

    platform::StationPaths paths_;
    std::function<void()> block_;
    std::function<void()> unblock_;
    std::atomic<bool> blocked_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zv::statusdisplay
