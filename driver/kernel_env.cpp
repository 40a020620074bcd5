#include "driver/kernel_env.h"

#include <cstdlib>
#include <iterator>

namespace zv::drv {

// --- ThreadDpcQueue ----------------------------------------------------------------------

ThreadDpcQueue::ThreadDpcQueue() : worker_([this] { run(); }) {}

ThreadDpcQueue::~ThreadDpcQueue() {
    {
        std::lock_guard g(m_);
        stop_ = true;
    }
    cv_.notify_all();
    worker_.join();
}

bool ThreadDpcQueue::insert(Dpc& dpc) {
    if (dpc.queued.exchange(true)) return false;
    {
        std::lock_guard g(m_);
        queue_.push_back(&dpc);
    }
    cv_.notify_one();
    return true;
}

void ThreadDpcQueue::flush() {
    if (std::this_thread::get_id() == worker_.get_id()) return;
    std::unique_lock g(m_);
    idle_cv_.wait(g, [this] { return queue_.empty() && !running_dpc_; });
}

void ThreadDpcQueue::run() {
    std::unique_lock g(m_);
    for (;;) {
        cv_.wait(g, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stop requested and nothing left
        Dpc* d = queue_.front();
        queue_.pop_front();
        running_dpc_ = true;
        g.unlock();
        d->queued.store(false);
        d->routine(*d, d->context);
        g.lock();
        running_dpc_ = false;
        if (queue_.empty()) idle_cv_.notify_all();
    }
}

// --- ThreadTimer -------------------------------------------------------------------------

ThreadTimer::ThreadTimer(DpcQueue& queue) : queue_(queue), worker_([this] { run(); }) {}

ThreadTimer::~ThreadTimer() {
    {
        std::lock_guard g(m_);
        stop_ = true;
        dpc_ = nullptr;
    }
    cv_.notify_all();
    worker_.join();
}

void ThreadTimer::set(std::chrono::milliseconds delay, Dpc& dpc) {
    {
        std::lock_guard g(m_);
        dpc_ = &dpc;
        due_ = std::chrono::steady_clock::now() + delay;
    }
    cv_.notify_all();
}

bool ThreadTimer::cancel() {
    std::lock_guard g(m_);
    bool was = dpc_ != nullptr;
    dpc_ = nullptr;
    return was;
}

void ThreadTimer::run() {
    std::unique_lock g(m_);
    while (!stop_) {
        if (!dpc_) {
            cv_.wait(g);
            continue;
        }
        if (cv_.wait_until(g, due_) == std::cv_status::timeout && dpc_ &&
            std::chrono::steady_clock::now() >= due_) {
            Dpc* d = dpc_;
            dpc_ = nullptr;
            g.unlock();
            queue_.insert(*d);
            g.lock();
        }
    }
}

// --- LocalEvent --------------------------------------------------------------------------

void LocalEvent::set() {
    // Notified under the lock: a waiter that returns may destroy the event at once.
    std::lock_guard g(m_);
    state_ = true;
    if (type_ == EventType::Notification)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void LocalEvent::reset() {
    std::lock_guard g(m_);
    state_ = false;
}

bool LocalEvent::signalled() const {
    std::lock_guard g(m_);
    return state_;
}

bool LocalEvent::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock g(m_);
    if (!cv_.wait_for(g, timeout, [this] { return state_; })) return false;
    if (type_ == EventType::Synchronization) state_ = false;
    return true;
}

// --- Request -----------------------------------------------------------------------------

namespace {

// Where waiters for a request sleep: requests share a few slots by address, and a wake-up
// of one slot wakes all its sleepers, each of which looks at its own request again.
struct WakeSlot {
    std::mutex m;
    std::condition_variable cv;
};

WakeSlot& wake_slot(const Request* r) {
    static WakeSlot slots[16];
    return slots[(reinterpret_cast<std::uintptr_t>(r) >> 6) % std::size(slots)];
}

}  // namespace

void Request::set_completion(CompletionRoutine routine, void* context) {
    completion_ = routine;
    completion_context_ = context;
}

void Request::set_lower_completion(LowerCompletion routine, void* context) {
    lower_completion_ = routine;
    lower_context_ = context;
}

void Request::cancel() {
    cancelled_.store(true);
    if (CancelRoutine r = cancel_routine_.exchange(nullptr)) r(*this);
}

void Request::complete(NtStatus st, std::uint64_t info) {
    status = st;
    information = info;
    if (LowerCompletion lc = lower_completion_) {
        lower_completion_ = nullptr;
        if (lc(*this, lower_context_) == STATUS_MORE_PROCESSING_REQUIRED) return;
    }
    // A request with a completion routine belongs to that routine from here on (it may be
    // freed there); only requests without one are waited for.
    if (CompletionRoutine routine = completion_) {
        routine(*this, completion_context_);
        return;
    }
    // Without sleepers the completing exchange is our last touch of the request: a waiter
    // that sees kDone may free it at once. With sleepers the flag is set under their slot's
    // mutex, so none of them can miss the wake-up; the slot is not the request's and stays.
    int s = kOpen;
    if (done_.compare_exchange_strong(s, kDone)) return;
    WakeSlot& slot = wake_slot(this);
    std::lock_guard g(slot.m);
    done_.store(kDone);
    slot.cv.notify_all();
}

bool Request::completed() const { return done_.load() == kDone; }

bool Request::wait_for(std::chrono::milliseconds timeout) const {
    if (done_.load() == kDone) return true;
    WakeSlot& slot = wake_slot(this);
    std::unique_lock g(slot.m);
    int s = kOpen;
    if (!done_.compare_exchange_strong(s, kSleeping) && s == kDone) return true;
    return slot.cv.wait_for(g, timeout, [this] { return done_.load() == kDone; });
}

void Request::wait() const {
    if (done_.load() == kDone) return;
    WakeSlot& slot = wake_slot(this);
    std::unique_lock g(slot.m);
    int s = kOpen;
    if (!done_.compare_exchange_strong(s, kSleeping) && s == kDone) return;
    slot.cv.wait(g, [this] { return done_.load() == kDone; });
}

// --- RemoveLock --------------------------------------------------------------------------

NtStatus RemoveLock::acquire() {
    // Count first, then look: a removal that began meanwhile either sees this hold and
    // waits for it, or is seen here and the hold is given back.
    count_.fetch_add(1);
    if (removed_.load()) {
        release();
        return STATUS_DELETE_PENDING;
    }
    return STATUS_SUCCESS;
}

void RemoveLock::release() {
    if (count_.fetch_sub(1) != 1) return;
    // The waiter leaves only once it holds the lock after this: the lock may be gone then.
    std::lock_guard g(m_);
    drained_ = true;
    cv_.notify_all();
}

void RemoveLock::release_and_wait() {
    {
        std::lock_guard g(m_);
        drained_ = false;
    }
    removed_.store(true);
    release();
    std::unique_lock g(m_);
    cv_.wait(g, [this] { return drained_; });
}

}  // namespace zv::drv
