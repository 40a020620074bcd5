#pragma once
// Waitable events over eventfd. The descriptor can travel to another process (SCM_RIGHTS),
// which may then signal the event as long as it keeps its copy.
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/unique_fd.h"

namespace zv::platform {

enum class EventReset { Auto, Manual };

// A waitable event owned by its creator. Auto-reset: a successful wait consumes the
// signal (one waiter is released per signal). Manual-reset: stays signalled until reset.
class Event {
    struct Key {
        explicit Key() = default;
    };

  public:
    // nullptr when the system has no descriptors left.
    static std::unique_ptr<Event> create(EventReset reset, bool initially_signalled = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // True when signalled within the timeout (negative: wait forever).
    bool wait(std::chrono::milliseconds timeout);
    EventReset reset_mode() const { return reset_; }
    // The caller's own number for this event, as it goes into a subscription record.
    std::uint64_t handle() const { return static_cast<std::uint64_t>(fd_.get()); }
    // Readable while signalled, for poll(2) beside other descriptors.
    int fd() const { return fd_.get(); }

    // Only through create().
    Event(Key, int fd, EventReset reset) : fd_(fd), reset_(reset) {}

  private:
    UniqueFd fd_;
    EventReset reset_;
};

// Another process's event, received as a descriptor; signalling works as long as this
// lives, whatever became of the connection it came over.
class SignalableEvent {
  public:
    // Takes ownership of fd.
    SignalableEvent(int fd, std::uint64_t client_handle) : fd_(fd), client_handle_(client_handle) {}
    ~SignalableEvent();
    SignalableEvent(const SignalableEvent&) = delete;
    SignalableEvent& operator=(const SignalableEvent&) = delete;

    // Sets the event (no effect on one already set). False if the descriptor is unusable.
    bool signal();
    // The number the event's owner knows it by.
    std::uint64_t client_handle() const { return client_handle_; }

  private:
    UniqueFd fd_;
    std::uint64_t client_handle_;
};

// True when fd is an eventfd, so a descriptor from outside may be trusted as an event.
bool is_eventfd(int fd);

}  // namespace zv::platform
