#pragma once
// The console's network ends: command records and wake-up datagrams go out through
// platform's datagram sender; the status listener on TCP 50000 hands every complete status
// record to a callback on its own thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "common/records.h"
#include "platform/datagram.h"
#include "platform/frame_listener.h"

namespace zv::console {

using platform::DatagramSender;
using platform::Endpoint;
using platform::parse_endpoint;

// A status record as it arrived: deciphered, its station address replaced by the peer's.
using StatusHandler = std::function<void(TStatusRecord record)>;
// A frame of any other length up to kMaxSealedFrame, as it arrived (a sealed answer, to be
// opened and judged by the console), with the peer's address.
using SealedHandler =
    std::function<void(std::span<const std::uint8_t> frame, const std::string& peer)>;
inline constexpr std::size_t kMaxSealedFrame = 8192;

// Outcome of one transfer: a frame whose length is not one record, or a connection that
// ends early or stalls, is dropped and nothing is applied.
enum class TransferResult { Applied, BadLength, Broken };

// Reads one length-prefixed status record from a connected socket (tests and the fuzz
// target drive it over a socket pair). The record's IP address becomes `peer`.
TransferResult read_status_transfer(int fd, const std::string& peer, const StatusHandler& handler,
                                    int timeout_ms);
// The same over bytes already received; the length prefix must say exactly one record.
TransferResult decode_status_transfer(std::span<const std::uint8_t> bytes, const std::string& peer,
                                      const StatusHandler& handler);

class StatusListener {
  public:
    struct Options : platform::FrameListener::Options {
        Options() { port = kConsolePort; }
        // Empty: only status records of the original format are taken.
        SealedHandler sealed;
    };
    // Binds and listens; nullptr (with why) when the port cannot be had.
    static std::unique_ptr<StatusListener> start(const Options& options, StatusHandler handler,
                                                 std::string* why);
    void stop() { frames_->stop(); }
    std::uint16_t port() const { return frames_->port(); }

  private:
    explicit StatusListener(std::unique_ptr<platform::FrameListener> frames)
        : frames_(std::move(frames)) {}
    std::unique_ptr<platform::FrameListener> frames_;
};

}  // namespace zv::console
