#pragma once
// The device controls a caller sends to the volume (the filter's own function range):
// queries, settings changes persisted through the header write, the start of a commit and
// one-shot event subscriptions. Checks run in a fixed order: output size, input size,
// state, input values; records are packed little-endian (driver/control_codes.h).
#include <cstdint>
#include <mutex>

#include "driver/kernel_env.h"
#include "driver/volume_filter.h"

namespace zv::drv {

class NotificationList;

class ControlRequests final : public ControlHandler {
  public:
    explicit ControlRequests(NotificationList& notifications) : notifications_(notifications) {}

    // STATUS_PENDING for a change whose header write runs (the request completes when it
    // ends), STATUS_INVALID_DEVICE_REQUEST for a code that is not ours, else the status to
    // complete with; request.information holds the bytes returned.
    NtStatus handle(VolumeFilter& filter, Request& request) override;

  private:
    NtStatus get_cluster_usage(VolumeFilter& f, Request& r, std::uint32_t out);
    NtStatus get_name(VolumeFilter& f, Request& r, std::uint32_t out);
    NtStatus subscribe(Request& r, std::uint32_t in);
    NtStatus commit(VolumeFilter& f);
    // Runs `change` on the settings, then writes the header; the request completes when
    // the write ends.
    template <class Change>
    NtStatus persist(VolumeFilter& f, Request& r, Change change);

    NotificationList& notifications_;
    // Concurrent callers: one change and its header write at a time, so the headers go down
    // in the order of the changes. Taken before the filter's settings lock, never after.
    std::mutex persist_m_;
};

}  // namespace zv::drv
