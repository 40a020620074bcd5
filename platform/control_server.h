#pragma once
// The server side of a volume's control socket, run by the volume host: frames in, the
// handler's answers out, and the callers' events handed to the handler as descriptors it
// may keep after the connection closed and signal at any later time.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/nt_status.h"
#include "base/result.h"
#include "platform/event.h"

namespace zv::platform {

// Valid for the handler call only; keep copies (and the events' shared pointers) instead.
struct ServedRequest {
    std::uint32_t code = 0;
    std::span<const std::uint8_t> input;
    std::uint32_t output_size = 0;
    CallerWidth width = CallerWidth::Bits32;
    std::vector<std::shared_ptr<SignalableEvent>> events;

    // The event the caller calls `handle`, or nullptr (a foreign or wrong handle).
    std::shared_ptr<SignalableEvent> event_for(std::uint64_t handle) const;
};

struct ServedAnswer {
    NtStatus status = STATUS_INVALID_DEVICE_REQUEST;
    std::uint32_t information = 0;
    std::vector<std::uint8_t> output;  // cut to the caller's output size when longer
};

using ControlHandler = std::function<ServedAnswer(const ServedRequest&)>;

// Listens on a Unix socket; one thread per connection (at most kMaxConnections at once,
// later ones wait in the backlog). A connection may carry any number of requests; a
// malformed frame ends it. The handler may be called from several threads at once.
class ControlServer {
    struct Key {
        explicit Key() = default;
    };

  public:
    static constexpr int kMaxConnections = 32;
    // A stalled sender may hold a connection this long in the middle of a frame.
    static constexpr std::chrono::milliseconds kFrameTimeout{5000};

    // Creates the socket's folder if needed and replaces a stale socket file nobody serves.
    // Fails with a message when the path is too long, taken by a live server, or the
    // socket cannot be made.
    static Result<std::unique_ptr<ControlServer>, std::string> start(
        const std::filesystem::path& socket, ControlHandler handler);
    // Stops accepting, ends every connection after its current request, removes the socket.
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    void stop();
    const std::filesystem::path& path() const;

    struct State;
    // Only through start().
    ControlServer(Key, std::unique_ptr<State> state);

  private:
    std::unique_ptr<State> state_;
};

}  // namespace zv::platform
