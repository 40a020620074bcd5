#pragma once
// "Open \\.\C:, send one control request, close" over the volume's control socket
// RUN/volumes/C.sock, and the server side the volume host runs on that socket.
//
// Event objects: a caller creates an Event (an eventfd) and passes it with a request; the
// server receives it as a SignalableEvent it may keep after the connection closed and
// signal at any later time. The caller's handle value for an event is its descriptor
// number, which is what it writes into a subscription record.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/nt_status.h"
#include "platform/paths.h"

namespace zv::platform {


// ---- Event objects ---------------------------------------------------------------------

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
    std::uint64_t handle() const { return static_cast<std::uint64_t>(fd_); }
    int fd() const { return fd_; }

    // Only through create().
    Event(Key, int fd, EventReset reset) : fd_(fd), reset_(reset) {}

  private:
    int fd_;
    EventReset reset_;
};

// The server's reference to a caller's event; signalling works as long as this lives,
// whatever became of the caller's connection.
class SignalableEvent {
  public:
    // Takes ownership of fd.
    SignalableEvent(int fd, std::uint64_t client_handle) : fd_(fd), client_handle_(client_handle) {}
    ~SignalableEvent();
    SignalableEvent(const SignalableEvent&) = delete;
    SignalableEvent& operator=(const SignalableEvent&) = delete;

    // Sets the event (no effect on one already set). False if the descriptor is unusable.
    bool signal();
    std::uint64_t client_handle() const { return client_handle_; }

  private:
    int fd_;
    std::uint64_t client_handle_;
};

// ---- Wire limits and frames --------------------------------------------------------------

inline constexpr std::uint32_t kMaxControlInput = 64 * 1024;
inline constexpr std::uint32_t kMaxControlOutput = 64 * 1024;
inline constexpr std::uint32_t kMaxControlEvents = 4;

// Request frame: magic "ZVCQ", code, input length, output size, caller width (32/64),
// event count, then one u64 client handle per event, then the input bytes. The event
// descriptors travel as SCM_RIGHTS with the header.
struct RequestHeader {
    static constexpr std::size_t kSize = 24;
    static constexpr std::uint32_t kMagic = 0x5A564351;
    std::uint32_t code = 0;
    std::uint32_t input_length = 0;
    std::uint32_t output_size = 0;
    CallerWidth width = CallerWidth::Bits32;
    std::uint32_t event_count = 0;
    // Nullopt for a short buffer, a wrong magic or an unknown width: the stream is lost.
    static std::optional<RequestHeader> decode(std::span<const std::uint8_t> b);
    // Lengths over their limits are answered with an invalid parameter, never read.
    bool within_limits() const;
    void encode(std::uint8_t* out) const;
};

// Answer frame: magic "ZVCA", status, bytes returned, output length, then the output.
// Bytes returned is what the volume reports and may exceed the output (a cut name).
struct AnswerHeader {
    static constexpr std::size_t kSize = 16;
    static constexpr std::uint32_t kMagic = 0x5A564341;
    NtStatus status = STATUS_SUCCESS;
    std::uint32_t information = 0;
    std::uint32_t output_length = 0;
    // Nullopt for a wrong magic or an output longer than max_output.
    static std::optional<AnswerHeader> decode(std::span<const std::uint8_t> b,
                                              std::uint32_t max_output);
    void encode(std::uint8_t* out) const;
};

// ---- Client ------------------------------------------------------------------------------

struct ControlRequest {
    std::uint32_t code = 0;
    std::vector<std::uint8_t> input;
    std::uint32_t output_size = 0;
    // The programs of this system are 32-bit callers: their subscription record is 8 bytes.
    CallerWidth width = CallerWidth::Bits32;
    // Events handed over with the request (a subscription); not owned.
    std::vector<const Event*> events;
};

enum class ControlOutcome {
    Answered,       // status, information and output are the volume's answer
    InvalidHandle,  // no such volume: no socket, or nobody serving it
    Transport,      // the connection broke or the answer was malformed
};

struct ControlResult {
    ControlOutcome outcome = ControlOutcome::InvalidHandle;
    NtStatus status = STATUS_INVALID_HANDLE;
    std::uint32_t information = 0;
    std::vector<std::uint8_t> output;  // at most output_size bytes

    // What DeviceIoControl's return value says: answered with a success status.
    bool ok() const { return outcome == ControlOutcome::Answered && nt_success(status); }
};

// The driver calls use this interface, so their tests may answer without a volume host.
class VolumeControl {
  public:
    virtual ~VolumeControl() = default;
    // drive: "C:", "c:", "C" or "\\.\C:". Anything else is an invalid handle.
    virtual ControlResult call(std::string_view drive, const ControlRequest& request) = 0;
};

// Letter of a drive name as the callers write it, or nullopt.
std::optional<char> drive_letter(std::string_view drive);

// One connection per call, closed afterwards, as the callers open and close the volume.
class SocketVolumeControl : public VolumeControl {
  public:
    explicit SocketVolumeControl(
        StationPaths paths, std::chrono::milliseconds answer_timeout = std::chrono::seconds(60))
        : paths_(std::move(paths)), timeout_(answer_timeout) {}
    ControlResult call(std::string_view drive, const ControlRequest& request) override;
    // The same over a given socket path.
    static ControlResult call_socket(const std::filesystem::path& socket,
                                     const ControlRequest& request,
                                     std::chrono::milliseconds answer_timeout);

  private:
    StationPaths paths_;
    std::chrono::milliseconds timeout_;
};

// ---- Server ------------------------------------------------------------------------------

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
    // nullptr (with a message) when the path is too long, taken by a live server, or the
    // socket cannot be made.
    static std::unique_ptr<ControlServer> start(const std::filesystem::path& socket,
                                                ControlHandler handler,
                                                std::string* error = nullptr);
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
