#pragma once
// What the kernel gives a volume filter, as small interfaces with one real implementation
// each: spin lock, non-paged pool, DPC queue, one-shot timer,
// event object, the caller's request object and the remove lock. Standard C++ only.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/nt_status.h"
#include "driver/pool.h"

namespace zv::drv {

// ---------------------------------------------------------------------------------------
// Spin lock. Held only around short lookups and updates, never across a transfer; usable
// with std::lock_guard.
class SpinLock {
  public:
    virtual ~SpinLock() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

class StdSpinLock final : public SpinLock {
  public:
    void lock() override { m_.lock(); }
    void unlock() override { m_.unlock(); }

  private:
    std::mutex m_;
};

// ---------------------------------------------------------------------------------------
// Deferred procedure call: a routine queued to run once on the filter's DPC worker.
struct Dpc {
    using Routine = void (*)(Dpc& dpc, void* context);
    Dpc(Routine r, void* c) : routine(r), context(c) {}
    Routine routine;
    void* context;
    std::atomic<bool> queued{false};
};

class DpcQueue {
  public:
    virtual ~DpcQueue() = default;
    // Queues the DPC; false when it is already queued (it then runs once).
    virtual bool insert(Dpc& dpc) = 0;
    // Waits until every queued DPC has run (no-op when called from a DPC).
    virtual void flush() = 0;
};

// One worker thread that runs queued DPCs one at a time, in queue order.
class ThreadDpcQueue final : public DpcQueue {
  public:
    ThreadDpcQueue();
    ~ThreadDpcQueue() override;  // runs what is queued, then stops
    bool insert(Dpc& dpc) override;
    void flush() override;

  private:
    void run();
    std::mutex m_;
    std::condition_variable cv_;
    std::condition_variable idle_cv_;
    std::deque<Dpc*> queue_;
    bool running_dpc_ = false;
    bool stop_ = false;
    std::thread worker_;
};

// ---------------------------------------------------------------------------------------
// One-shot timer that queues a DPC when it expires. Setting it again restarts it.
class OneShotTimer {
  public:
    virtual ~OneShotTimer() = default;
    virtual void set(std::chrono::milliseconds delay, Dpc& dpc) = 0;
    // True when a pending expiry was cancelled.
    virtual bool cancel() = 0;
};

class ThreadTimer final : public OneShotTimer {
  public:
    explicit ThreadTimer(DpcQueue& queue);
    ~ThreadTimer() override;
    void set(std::chrono::milliseconds delay, Dpc& dpc) override;
    bool cancel() override;

  private:
    void run();
    DpcQueue& queue_;
    std::mutex m_;
    std::condition_variable cv_;
    Dpc* dpc_ = nullptr;
    std::chrono::steady_clock::time_point due_{};
    bool stop_ = false;
    std::thread worker_;
};

// ---------------------------------------------------------------------------------------
// Event object. Notification events stay signalled until reset; synchronization events
// release one waiter and reset themselves. Signalled by the filter, possibly on behalf of
// another process, hence an interface.
enum class EventType { Notification, Synchronization };

class KernelEvent {
  public:
    virtual ~KernelEvent() = default;
    virtual void set() = 0;
    virtual void reset() = 0;
    virtual bool signalled() const = 0;
    // True when the event was signalled within the time (consuming it if auto-reset).
    virtual bool wait_for(std::chrono::milliseconds timeout) = 0;
};

class LocalEvent final : public KernelEvent {
  public:
    explicit LocalEvent(EventType type, bool initial = false) : type_(type), state_(initial) {}
    void set() override;
    void reset() override;
    bool signalled() const override;
    bool wait_for(std::chrono::milliseconds timeout) override;

  private:
    EventType type_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool state_;
};

// ---------------------------------------------------------------------------------------
// The caller's handles, as a request names them: the event handed to an event subscription
// is looked up here, on behalf of the process that sent the request.
class HandleTable {
  public:
    virtual ~HandleTable() = default;
    // STATUS_SUCCESS with a reference to the caller's event, or the status of the failed
    // look-up (STATUS_INVALID_HANDLE for a handle the caller does not have).
    virtual NtStatus reference_event(std::uint64_t handle, std::shared_ptr<KernelEvent>& out) = 0;
};

// ---------------------------------------------------------------------------------------
// The caller's request (the role of an IRP with the filter's stack location).
enum class MajorFunction : std::uint8_t {
    Create = 0x00,
    Close = 0x02,
    Read = 0x03,
    Write = 0x04,
    FlushBuffers = 0x09,
    DeviceControl = 0x0E,
    Cleanup = 0x12,
    Power = 0x16,
    Pnp = 0x1B,
};

// Plug-and-play minor functions the filter looks at.
inline constexpr std::uint8_t kPnpStartDevice = 0x00;
inline constexpr std::uint8_t kPnpRemoveDevice = 0x02;
inline constexpr std::uint8_t kPnpStopDevice = 0x04;
inline constexpr std::uint8_t kPnpDeviceUsageNotification = 0x16;

enum class DeviceUsageType : std::uint32_t {
    Undefined = 0,
    Paging = 1,
    Hibernation = 2,
    DumpFile = 3
};

class Request {
  public:
    // Called once when the request is finally completed.
    using CompletionRoutine = void (*)(Request& request, void* context);
    // Set by a driver that passes the request down and wants it back: called when the
    // device below completes it; returning STATUS_MORE_PROCESSING_REQUIRED keeps the request
    // with that driver, which completes it again later.
    using LowerCompletion = NtStatus (*)(Request& request, void* context);
    using CancelRoutine = void (*)(Request& request);

    explicit Request(MajorFunction major, std::uint8_t minor = 0) : major(major), minor(minor) {}
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    MajorFunction major;
    std::uint8_t minor;

    // Read and write: the memory descriptor (nullptr: none), byte offset and length.
    std::uint8_t* buffer = nullptr;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;

    // Device control (buffered): one system buffer for input and output.
    std::uint32_t control_code = 0;
    std::uint8_t* system_buffer = nullptr;
    std::uint32_t input_length = 0;
    std::uint32_t output_length = 0;
    bool caller_is_32bit = false;
    // The sending process's handles; none: every handle is unknown.
    HandleTable* handles = nullptr;

    // Plug and play, device usage notification.
    DeviceUsageType usage_type = DeviceUsageType::Undefined;
    bool in_path = false;

    // The status block; it carries STATUS_SUCCESS until someone sets it.
    NtStatus status = STATUS_SUCCESS;
    std::uint64_t information = 0;

    // Driver-owned scratch while the driver holds the request.
    void* driver_context[2] = {nullptr, nullptr};
    Request* list_prev = nullptr;
    Request* list_next = nullptr;
    bool listed = false;

    void set_completion(CompletionRoutine routine, void* context);
    void set_lower_completion(LowerCompletion routine, void* context);
    void mark_pending() { pending_.store(true); }
    bool pending() const { return pending_.load(); }

    // Atomic exchange of the cancel routine; returns the previous one.
    CancelRoutine set_cancel_routine(CancelRoutine routine) {
        return cancel_routine_.exchange(routine);
    }
    bool cancelled() const { return cancelled_.load(); }
    // Marks the request cancelled and runs its cancel routine if one is set.
    void cancel();

    // Completes the request (status and information). A lower completion set by the driver
    // that passed it down runs first and may keep it.
    void complete(NtStatus status, std::uint64_t information);

    // For requests without a completion routine: whether / until it has been completed.
    bool completed() const;
    void wait() const;
    bool wait_for(std::chrono::milliseconds timeout) const;

  private:
    CompletionRoutine completion_ = nullptr;
    void* completion_context_ = nullptr;
    LowerCompletion lower_completion_ = nullptr;
    void* lower_context_ = nullptr;
    std::atomic<bool> pending_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<CancelRoutine> cancel_routine_{nullptr};
    // Completion is one word. A request completed before anyone waits (the host's
    // synchronous transfers) takes no lock at all; a waiter that finds it open sleeps on one
    // of a few shared wake-up slots, chosen by the request's address, which outlive it.
    enum : int { kOpen = 0, kDone = 1, kSleeping = 2 };
    mutable std::atomic<int> done_{kOpen};
};

// ---------------------------------------------------------------------------------------
// Remove lock: every holder keeps the device from being torn down. Taken and given back
// twice per request, so both are one atomic update; only the wait at removal locks.
class RemoveLock {
  public:
    // STATUS_DELETE_PENDING once removal has begun.
    NtStatus acquire();
    void release();
    // Releases the caller's hold, refuses new ones and waits until every holder is gone.
    void release_and_wait();
    std::int64_t holders() const { return count_.load(); }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::atomic<std::int64_t> count_{0};
    std::atomic<bool> removed_{false};
    bool drained_ = false;  // under m_: the count reached zero since removal began
};

}  // namespace zv::drv
