#include "statusdisplay/block_watch.h"

#include "platform/named_events.h"

namespace zv::statusdisplay {

BlockWatcher::BlockWatcher(platform::StationPaths paths, std::function<void()> block,
                           std::function<void()> unblock)
    : paths_(std::move(paths)), block_(std::move(block)), unblock_(std::move(unblock)) {
    thread_ = std::thread([this] { run(); });
}

BlockWatcher::~BlockWatcher() { stop(); }

void BlockWatcher::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool BlockWatcher::pause(std::chrono::milliseconds period) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, period, [this] { return stopping_; });
}

void BlockWatcher::run() {
    auto set_blocked = [this](bool on) {
        if (blocked_ == on) return;
        blocked_ = on;
        if (on && block_) block_();
        if (!on && unblock_) unblock_();
    };
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        // Opened afresh each round: the service may create the event after us, or make a
        // new one when it restarts.
        auto event = platform::NamedEvent::open(paths_, kInputBlockEvent);
        if (!event) {
            set_blocked(false);
            if (!pause(kReopenPeriod)) break;
            continue;
        }
        if (!blocked_) {
            // Waits up to one period for the set; an auto-reset event would lose the set
            // here, but the service's event is manual-reset.
            if ((*event)->wait(kReopenPeriod)) set_blocked(true);
        } else {
            if (!(*event)->wait(std::chrono::milliseconds(0)))
                set_blocked(false);
            else if (!pause(kPollPeriod))
                break;
        }
    }
    set_blocked(false);
}

}  // namespace zv::statusdisplay
