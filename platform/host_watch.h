#pragma once
// A wait on a volume's event that also watches the process serving the volume. The host
// signals the event through its copy of the descriptor; when the host dies, nobody ever
// will, and a plain wait would run into its time limit. The watch holds an idle connection
// to the volume's control socket (the kernel closes the host's end when the host ends) and
// remembers which socket file it reached (a restarted host binds a new one).
#include <chrono>
#include <filesystem>
#include <memory>

#include "base/result.h"
#include "platform/event.h"

namespace zv::platform {

// Why a wait ended without its event.
enum class WaitError {
    TimedOut,  // the time limit passed, the host still serving
    HostGone,  // the host that took the subscription is gone: its event never comes
};

class HostWatch {
  public:
    virtual ~HostWatch() = default;
    // True once the watched host is gone; stays true.
    virtual bool gone() = 0;
    // Becomes readable (or hangs up) when the host may be gone; -1 when there is nothing
    // to poll and only gone() tells.
    virtual int fd() const = 0;
};

// Watches whoever serves `socket` now; nullptr when nobody does.
std::unique_ptr<HostWatch> watch_socket_host(const std::filesystem::path& socket);

// A watch that never reports its host gone, for volumes that have no host process.
std::unique_ptr<HostWatch> host_never_gone();

// A subscribed event together with the watch on the host that is to set it.
class WatchedEvent {
  public:
    WatchedEvent(std::unique_ptr<Event> event, std::unique_ptr<HostWatch> host)
        : event_(std::move(event)), host_(std::move(host)) {}

    const Event& event() const { return *event_; }
    // Set within the timeout (negative: no limit), else why not. A set event wins over a
    // host that went away after setting it. Auto-reset: consumes the set.
    Result<void, WaitError> wait(std::chrono::milliseconds timeout);

  private:
    std::unique_ptr<Event> event_;
    std::unique_ptr<HostWatch> host_;
};

}  // namespace zv::platform
