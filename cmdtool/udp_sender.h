#pragma once
// The UDP client of zvcmd: resolves a host to an IPv4 address and sends one datagram.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace zv::cmdtool {

using Ipv4 = std::array<std::uint8_t, 4>;

// Host name or dotted address to an IPv4 address; nullopt when it cannot be resolved.
using Resolver = std::function<std::optional<Ipv4>(const std::string& host)>;

// The system resolver (getaddrinfo, IPv4 only). An empty name never resolves.
std::optional<Ipv4> system_resolve(const std::string& host);

class DatagramSender {
  public:
    virtual ~DatagramSender() = default;
    // True once the datagram has been handed to the network.
    virtual bool send(const std::string& host, std::span<const std::uint8_t> datagram) = 0;
};

// Sends from one IPv4 UDP socket, opened on construction, to `port` of each host.
class UdpSender final : public DatagramSender {
  public:
    UdpSender(Resolver resolver, std::uint16_t port);
    ~UdpSender() override;
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    bool send(const std::string& host, std::span<const std::uint8_t> datagram) override;

  private:
    Resolver resolver_;
    std::uint16_t port_;
    int fd_ = -1;
};

}  // namespace zv::cmdtool
