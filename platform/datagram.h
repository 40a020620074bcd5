#pragma once
// IPv4 datagrams out of one UDP socket (broadcasts allowed), and the exact reads of a
// connected stream socket under a deadline.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/unique_fd.h"

namespace zv::platform {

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
    DatagramSender(const DatagramSender&) = delete;
    DatagramSender& operator=(const DatagramSender&) = delete;
    // False when the address is not a dotted IPv4 address or the send fails.
    bool send(const Endpoint& to, std::span<const std::uint8_t> bytes);

  private:
    UniqueFd fd_;
};

// Fills `into` from a connected socket; each wait for more bytes may take `timeout_ms`.
// False when the peer ends early, an error occurs or a wait runs out.
bool receive_exactly(int fd, std::span<std::uint8_t> into, int timeout_ms);

}  // namespace zv::platform
