#pragma once
// One-shot event subscriptions of a volume: a caller's event and the bits it waits for.
// A signal sets and drops every subscription that shares a bit with it, oldest first, so a
// subscription is consumed by the first signal that matches it.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "driver/kernel_env.h"
#include "driver/volume_filter.h"

namespace zv::drv {

// Pool tag of the subscription entries ("Lnlt").
inline constexpr std::uint32_t kNotifyEntryTag = pool_tag('L', 'n', 'l', 't');

struct NotifyEntry {
    NotifyEntry* next;
    std::shared_ptr<KernelEvent> event;  // the caller's event, referenced
    std::uint32_t mask;                  // at least one bit set
};
static_assert(sizeof(void*) != 8 || sizeof(NotifyEntry) == 32,
              "subscription entries come from a lookaside list of 32-byte blocks");

// The notification lock guards the list and the lookaside list; it is taken inside no
// other lock.
class NotificationList final : public EventSink {
  public:
    explicit NotificationList(Pool& pool, std::size_t lookaside_depth = 32);
    ~NotificationList() override;  // release_all()
    NotificationList(const NotificationList&) = delete;
    NotificationList& operator=(const NotificationList&) = delete;

    // Appends a subscription. STATUS_INSUFFICIENT_RESOURCES (the event is dropped) when no
    // entry can be had; the caller has checked the mask.
    NtStatus subscribe(std::shared_ptr<KernelEvent> event, std::uint32_t mask);

    // Sets and removes every matching entry in subscription order.
    void signal(std::uint32_t bits) override;

    // Removal of the volume: every subscription is dropped unsignalled and the lookaside
    // list gives its blocks back to the pool.
    void release_all() override;

    std::size_t size() const;
    std::size_t lookaside_depth() const;

  private:
    NotifyEntry* take_entry_locked();
    void return_entry_locked(NotifyEntry* e);

    Pool& pool_;
    const std::size_t max_depth_;
    mutable StdSpinLock lock_;
    NotifyEntry* head_ = nullptr;
    NotifyEntry* tail_ = nullptr;
    std::size_t count_ = 0;
    void* free_ = nullptr;  // lookaside: a chain of unused blocks, each linking the next
    std::size_t free_count_ = 0;
};

}  // namespace zv::drv
