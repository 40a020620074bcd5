#pragma once
// The console's network ends: one UDP socket that sends command records and wake-up
// datagrams (broadcasts allowed), and the status listener on TCP 50000 that hands every
// complete status record to a callback on its own thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/records.h"

namespace zv::console {

// A target for datagrams: dotted IPv4 address and port.
struct Endpoint {
    std::string address;
    std::uint16_t port = 0;
};

// "A.B.C.D" or "A.B.C.D:PORT" with a port from 1 to 65535; nullopt for anything else.
std::optional<Endpoint> parse_endpoint(const std::string& text, std::uint16_t default_port);

class DatagramSender {
  public:
    DatagramSender();
    ~DatagramSender();
    DatagramSender(const DatagramSender&) = delete;
    DatagramSender& operator=(const DatagramSender&) = delete;
    // False when the address is not a dotted IPv4 address or the send fails.
    bool send(const Endpoint& to, std::span<const std::uint8_t> bytes);

  private:
    int fd_ = -1;
};

// A status record as it arrived: deciphered, its station address replaced by the peer's.
using StatusHandler = std::function<void(TStatusRecord record)>;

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
    struct Options {
        std::string address = "0.0.0.0";
        std::uint16_t port = kConsolePort;
        int backlog = 4096;  // a room answers a poll at once: a short queue drops SYNs, costing 1 s each
        int transfer_timeout_ms = 10000;  // a peer that stalls loses its connection
    };
    // Binds and listens; nullptr (with why) when the port cannot be had.
    static std::unique_ptr<StatusListener> start(const Options& options, StatusHandler handler,
                                                 std::string* why);
    ~StatusListener();
    void stop();
    std::uint16_t port() const;

    struct Impl;

  private:
    explicit StatusListener(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zv::console
