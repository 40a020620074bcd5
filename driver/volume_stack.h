#pragma once
// Everything one volume needs, wired together: the pool, the filter attached to the lower
// device, and the pieces it hands control requests, event subscriptions, loading and the
// commit to. A host creates one per volume; so do tests.
#include <memory>

#include "driver/block_device.h"
#include "driver/commit.h"
#include "driver/control_requests.h"
#include "driver/kernel_env.h"
#include "driver/notifications.h"
#include "driver/volume_filter.h"
#include "driver/volume_loader.h"

namespace zv::drv {

class VolumeStack {
  public:
    // With a pool of its own (the heap), or with the given one, which must outlive the
    // stack. status() tells whether the filter could be attached.
    explicit VolumeStack(BlockDevice& lower);
    VolumeStack(BlockDevice& lower, Pool& pool);
    ~VolumeStack();  // the filter goes first: it drops the subscriptions on its way
    VolumeStack(const VolumeStack&) = delete;
    VolumeStack& operator=(const VolumeStack&) = delete;

    NtStatus status() const { return status_; }
    VolumeFilter& filter() { return *filter_; }
    Pool& pool() { return *pool_; }
    ControlRequests& controls() { return controls_; }
    NotificationList& notifications() { return notifications_; }
    Commit& commit() { return commit_; }

    // The loader run when the volume comes online: the stack's NtfsLoader unless another
    // one is set (none: loading ends Failed).
    void set_loader(VolumeLoader* loader);
    NtfsLoader& ntfs_loader() { return loader_; }

    // Any request for the volume.
    NtStatus dispatch(Request& request) { return filter_->dispatch(request); }

  private:
    // The filter on `lower`, wired to the parts above; status_ says whether it came up.
    void attach(BlockDevice& lower);

    std::unique_ptr<HeapPool> own_pool_;
    Pool* pool_;
    NotificationList notifications_;
    ControlRequests controls_;
    Commit commit_;
    NtfsLoader loader_;
    std::unique_ptr<VolumeFilter> filter_;  // declared last: destroyed first
    NtStatus status_;
};

}  // namespace zv::drv
