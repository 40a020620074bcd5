#include "driver/notifications.h"

#include <memory>
#include <mutex>
#include <utility>

namespace zv::drv {

NotificationList::NotificationList(Pool& pool, std::size_t lookaside_depth)
    : pool_(pool), max_depth_(lookaside_depth) {}

NotificationList::~NotificationList() { release_all(); }

NotifyEntry* NotificationList::take_entry_locked() {
    void* block = free_;
    if (block) {
        free_ = *static_cast<void**>(block);
        --free_count_;
    } else {
        block = pool_.allocate(sizeof(NotifyEntry), kNotifyEntryTag);
        if (!block) return nullptr;
    }
    return std::construct_at(static_cast<NotifyEntry*>(block), NotifyEntry{nullptr, nullptr, 0});
}

void NotificationList::return_entry_locked(NotifyEntry* e) {
    std::destroy_at(e);
    void* block = e;
    if (free_count_ < max_depth_) {
        *static_cast<void**>(block) = free_;
        free_ = block;
        ++free_count_;
    } else {
        pool_.release(block, kNotifyEntryTag);
    }
}

NtStatus NotificationList::subscribe(std::shared_ptr<KernelEvent> event, std::uint32_t mask) {
    std::lock_guard g(lock_);
    NotifyEntry* e = take_entry_locked();
    if (!e) return STATUS_INSUFFICIENT_RESOURCES;  // `event` goes out of scope: dereferenced
    e->event = std::move(event);
    e->mask = mask;
    if (tail_)
        tail_->next = e;
    else
        head_ = e;
    tail_ = e;
    ++count_;
    return STATUS_SUCCESS;
}

void NotificationList::signal(std::uint32_t bits) {
    std::lock_guard g(lock_);
    NotifyEntry* prev = nullptr;
    NotifyEntry* e = head_;
    while (e) {
        NotifyEntry* next = e->next;
        if (!(e->mask & bits)) {
            prev = e;
            e = next;
            continue;
        }
        if (e->event) e->event->set();
        if (prev)
            prev->next = next;
        else
            head_ = next;
        if (tail_ == e) tail_ = prev;
        --count_;
        return_entry_locked(e);
        e = next;
    }
}

void NotificationList::release_all() {
    std::lock_guard g(lock_);
    while (NotifyEntry* e = head_) {
        head_ = e->next;
        std::destroy_at(e);
        pool_.release(e, kNotifyEntryTag);
    }
    tail_ = nullptr;
    count_ = 0;
    while (void* block = free_) {
        free_ = *static_cast<void**>(block);
        pool_.release(block, kNotifyEntryTag);
    }
    free_count_ = 0;
}

std::size_t NotificationList::size() const {
    std::lock_guard g(lock_);
    return count_;
}

std::size_t NotificationList::lookaside_depth() const {
    std::lock_guard g(lock_);
    return free_count_;
}

}  // namespace zv::drv
