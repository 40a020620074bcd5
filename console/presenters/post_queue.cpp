#include "console/presenters/post_queue.h"

#include <chrono>

namespace zv::console {

void PostQueue::enqueue(std::function<void()> f) {
    std::lock_guard g(lock_);
    pending_.push_back(std::move(f));
    if (flush_posted_) return;
    flush_posted_ = true;
    post_([this] { flush(); });
}

void PostQueue::flush() {
    // A poll answered by a whole room arrives at once: take it in slices of a few ms.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard g(lock_);
            if (pending_.empty()) {
                flush_posted_ = false;
                return;
            }
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        next();
        if (std::chrono::steady_clock::now() >= until) break;
    }
    post_([this] { flush(); });  // more is waiting: after the window's own events
}

}  // namespace zv::console
