#pragma once
// The admission gate of a volume: aligned requests run concurrently while it is open; a
// request that touches a cluster only in part, the loader and the commit close it, and the
// requests that wait then run strictly one at a time in arrival order from the gate DPC.
// While it is open, admission and release are one atomic update each, no lock: the gate
// lock guards the wait list, and only its holder opens or closes the gate.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "driver/kernel_env.h"

namespace zv::drv {

class VolumeFilter;

class IoGate {
  public:
    explicit IoGate(VolumeFilter& owner) : owner_(owner) {}

    // Admission of a pending read or write: queued while the gate is closed, otherwise
    // dispatched at once with a unit of the in-flight count.
    void admit(Request& request);

    // For an admitted request that must run alone: true when it is the only one in flight
    // behind a closed gate; otherwise the gate closes, the request waits (or completes
    // cancelled) and its unit is released.
    bool run_alone(Request& request);

    // Gives back one unit; the last unit behind a closed gate goes to the gate DPC.
    void release();

    // One more unit (the loader's, taken at volume online while the gate is still closed).
    void acquire_unit();

    // Start of a commit: the commit steps begin once everything in flight has finished.
    void close_for_commit();

    // Body of the gate DPC (which owns one unit when it runs).
    void run_dpc();

    bool closed() const { return (word_.load() & kClosed) != 0; }
    std::int32_t in_flight() const { return static_cast<std::int32_t>(word_.load() & ~kClosed); }
    std::size_t waiting() const;

  private:
    static void cancel_routine(Request& request);
    // Gate lock held. False when the request was found cancelled and must be completed.
    bool enqueue_locked(Request& request);
    void unlink_locked(Request& request);

    VolumeFilter& owner_;
    mutable StdSpinLock lock_;
    Request* head_ = nullptr;
    Request* tail_ = nullptr;
    std::size_t count_ = 0;
    // The closed bit and the number of units in flight, in one word so that a unit is never
    // taken from a gate that has just closed, and the last unit behind a closed gate always
    // reaches the DPC.
    static constexpr std::uint32_t kClosed = 0x80000000u;
    std::atomic<std::uint32_t> word_{kClosed};
};

}  // namespace zv::drv
