#include "driver/volume_stack.h"

namespace zv::drv {

VolumeStack::VolumeStack(BlockDevice& lower)
    : own_pool_(std::make_unique<HeapPool>()),
      pool_(own_pool_.get()),
      notifications_(*pool_),
      controls_(notifications_) {
    attach(lower);
}

VolumeStack::VolumeStack(BlockDevice& lower, Pool& pool)
    : pool_(&pool), notifications_(pool), controls_(notifications_) {
    attach(lower);
}

void VolumeStack::attach(BlockDevice& lower) {
    status_ = VolumeFilter::add_device(*pool_, &lower, filter_);
    if (filter_) {
        filter_->set_control_handler(&controls_);
        filter_->set_event_sink(&notifications_);
        filter_->set_commit_handler(&commit_);
        filter_->set_loader(&loader_);
    }
}

VolumeStack::~VolumeStack() { filter_.reset(); }

void VolumeStack::set_loader(VolumeLoader* loader) {
    if (filter_) filter_->set_loader(loader);
}

}  // namespace zv::drv
