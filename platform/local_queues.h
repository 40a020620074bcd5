#pragma once
// Named local message queues between the programs of one station: Unix seqpacket sockets
// RUN/queues/NAME. A server hands every message to its handler on one of at most
// `max_threads` threads; a sender waits until the handler has finished and gets the
// handler's answer bytes (cut or zero-padded to the answer size it asked for).
#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/paths.h"

namespace zv::platform {

// Who sent a message, as the kernel reports it (SO_PEERCRED).
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

enum class QueueError {
    BadName,    // not one plain path component
    NotServed,  // nobody serves the queue (no socket, or no listener behind it)
    TooLarge,   // the message exceeds kMaxQueueMessage
    Failed,     // the connection broke, or the server went away mid-message
    TimedOut,   // the optional time limit passed
};

inline constexpr std::size_t kMaxQueueMessage = 64 * 1024;

// The handler's answer; only its first `answer_size` bytes (of the sender's request) go back.
using QueueHandler = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t> message,
                                                             const PeerCredentials& peer)>;

struct QueueServerOptions {
    std::size_t max_threads = 16;
    std::size_t max_waiting = 4096;
    // The socket file has mode 0660. Owner root:group when we are root and the group
    // exists; otherwise the creator and its group.
    std::string group;
};

class QueueServer {
  public:
    // Creates RUN/queues/NAME (replacing a stale socket of a dead server) and starts serving.
    static Result<std::unique_ptr<QueueServer>, QueueError> create(const StationPaths& paths,
                                                                   std::string_view name,
                                                                   QueueHandler handler,
                                                                   QueueServerOptions options = {});
    virtual ~QueueServer() = default;
    // Stops accepting, waits for running handlers, removes the socket file. Idempotent.
    virtual void stop() = 0;
    virtual const std::string& name() const = 0;
};

// Sends one message and waits for the handler. The answer is exactly answer_size bytes
// (zero-padded when the handler answered less). No timeout: wait as long as the handler runs.
Result<std::vector<std::uint8_t>, QueueError> queue_send(
    const StationPaths& paths, std::string_view name, std::span<const std::uint8_t> message,
    std::size_t answer_size = 0, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// A text message as the queues carry it: the characters and one terminating zero.
std::vector<std::uint8_t> queue_text(std::string_view text);

}  // namespace zv::platform
