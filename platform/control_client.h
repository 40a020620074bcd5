#pragma once
// "Open \\.\C:, send one control request, close" over the volume's control socket
// RUN/volumes/C.sock. Events handed over with a request travel as descriptors; the caller's
// handle value for an event is its descriptor number, which it writes into the record.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/nt_status.h"
#include "platform/event.h"
#include "platform/host_watch.h"
#include "platform/paths.h"

namespace zv::platform {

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

// Letter of a drive name as the callers write it, or nullopt.
std::optional<char> drive_letter(std::string_view drive);

// The driver calls use this interface, so their tests may answer without a volume host.
class VolumeControl {
  public:
    virtual ~VolumeControl() = default;
    // drive: "C:", "c:", "C" or "\\.\C:". Anything else is an invalid handle.
    virtual ControlResult call(std::string_view drive, const ControlRequest& request) = 0;
    // A watch on whoever serves the volume now, for waits on its events; nullptr when
    // nobody does. Volumes answered in the caller's own process have no host to lose.
    virtual std::unique_ptr<HostWatch> watch_host(std::string_view drive) {
        return drive_letter(drive) ? host_never_gone() : nullptr;
    }
};

// One connection per call, closed afterwards, as the callers open and close the volume.
class SocketVolumeControl : public VolumeControl {
  public:
    explicit SocketVolumeControl(
        StationPaths paths, std::chrono::milliseconds answer_timeout = std::chrono::seconds(60))
        : paths_(std::move(paths)), timeout_(answer_timeout) {}
    ControlResult call(std::string_view drive, const ControlRequest& request) override;
    std::unique_ptr<HostWatch> watch_host(std::string_view drive) override;
    // The same over a given socket path; the timeout covers sending and the answer.
    static ControlResult call_socket(const std::filesystem::path& socket,
                                     const ControlRequest& request,
                                     std::chrono::milliseconds answer_timeout);

  private:
    StationPaths paths_;
    std::chrono::milliseconds timeout_;
};

}  // namespace zv::platform
