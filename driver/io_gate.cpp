#include "driver/io_gate.h"

#include <mutex>

#include "driver/volume_filter.h"

namespace zv::drv {

bool IoGate::enqueue_locked(Request& request) {
    request.driver_context[0] = this;
    request.set_cancel_routine(&IoGate::cancel_routine);
    // Cancelled before the routine was in place, and we got the routine back: it is ours
    // to complete. If the routine was taken, it waits for the gate lock and finds the
    // request in the list.
    if (request.cancelled() && request.set_cancel_routine(nullptr) != nullptr) return false;
    request.list_prev = tail_;
    request.list_next = nullptr;
    if (tail_)
        tail_->list_next = &request;
    else
        head_ = &request;
    tail_ = &request;
    request.listed = true;
    ++count_;
    return true;
}

void IoGate::unlink_locked(Request& request) {
    if (!request.listed) return;
    if (request.list_prev)
        request.list_prev->list_next = request.list_next;
    else
        head_ = request.list_next;
    if (request.list_next)
        request.list_next->list_prev = request.list_prev;
    else
        tail_ = request.list_prev;
    request.list_prev = request.list_next = nullptr;
    request.listed = false;
    --count_;
}

void IoGate::admit(Request& request) {
    std::uint32_t w = word_.load();
    while (!(w & kClosed)) {
        if (word_.compare_exchange_weak(w, w + 1)) {
            owner_.dispatch_admitted(request);
            return;
        }
    }
    std::unique_lock g(lock_);
    if (word_.load() & kClosed) {
        const bool queued = enqueue_locked(request);
        g.unlock();
        if (!queued) owner_.complete_request(request, STATUS_CANCELLED);
        return;
    }
    word_.fetch_add(1);  // opened meanwhile; it cannot close again while we hold the lock
    g.unlock();
    owner_.dispatch_admitted(request);
}

bool IoGate::run_alone(Request& request) {
    std::unique_lock g(lock_);
    if (word_.load() == (kClosed | 1)) return true;
    word_.fetch_or(kClosed);
    const bool queued = enqueue_locked(request);
    g.unlock();
    if (!queued) owner_.complete_request(request, STATUS_CANCELLED);
    release();
    return false;
}

void IoGate::release() {
    std::uint32_t w = word_.load();
    for (;;) {
        // The last unit behind a closed gate is not given back: the gate DPC owns it now.
        if (w == (kClosed | 1)) break;
        if (word_.compare_exchange_weak(w, w - 1)) return;
    }
    owner_.dpc_queue().insert(owner_.gate_dpc_);
}

void IoGate::acquire_unit() { word_.fetch_add(1); }

void IoGate::close_for_commit() {
    {
        std::lock_guard g(lock_);
        if (word_.load() & kClosed)
            return;  // the DPC reaches the commit once the wait list is empty
        word_.fetch_add(kClosed + 1);
    }
    release();
}

void IoGate::run_dpc() {
    std::unique_lock g(lock_);
    if (head_ && owner_.state() == FilterState::Committing && owner_.commit_) {
        g.unlock();
        if (owner_.commit_->before_admit(owner_)) return;
        g.lock();
    }
    while (Request* r = head_) {
        unlink_locked(*r);
        // Cancellation under way: the cancel routine completes it.
        if (r->set_cancel_routine(nullptr) == nullptr) continue;
        g.unlock();
        owner_.dispatch_admitted(*r);  // takes over the DPC's unit
        return;
    }
    if (owner_.state() == FilterState::Committing && owner_.commit_) {
        g.unlock();
        owner_.commit_->commit_step(owner_);
        return;
    }
    word_.fetch_sub(kClosed + 1);  // open, and the DPC's unit given back
}

void IoGate::cancel_routine(Request& request) {
    auto* gate = static_cast<IoGate*>(request.driver_context[0]);
    {
        std::lock_guard g(gate->lock_);
        gate->unlink_locked(request);
    }
    gate->owner_.complete_request(request, STATUS_CANCELLED);
}

std::size_t IoGate::waiting() const {
    std::lock_guard g(lock_);
    return count_;
}

}  // namespace zv::drv
