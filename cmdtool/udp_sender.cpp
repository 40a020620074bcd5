#include "cmdtool/udp_sender.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace zv::cmdtool {

std::optional<Ipv4> system_resolve(const std::string& host) {
    // An empty name would mean "this machine" to the resolver; a blank host-file line
    // must not turn into a command for the local PC.
    if (host.empty() || host.find('\0') != std::string::npos) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    std::optional<Ipv4> result;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in sin{};
            std::memcpy(&sin, a->ai_addr, sizeof sin);
            Ipv4 ip{};
            std::memcpy(ip.data(), &sin.sin_addr.s_addr, 4);
            result = ip;
            break;
        }
    }
    freeaddrinfo(found);
    return result;
}

UdpSender::UdpSender(Resolver resolver, std::uint16_t port)
    : resolver_(std::move(resolver)),
      port_(port),
      fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

UdpSender::~UdpSender() {
    if (fd_ >= 0) ::close(fd_);
}

bool UdpSender::send(const std::string& host, std::span<const std::uint8_t> datagram) {
    if (fd_ < 0) return false;
    const std::optional<Ipv4> ip = resolver_(host);
    if (!ip) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    std::memcpy(&to.sin_addr.s_addr, ip->data(), 4);
    const ssize_t sent = ::sendto(fd_, datagram.data(), datagram.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent == static_cast<ssize_t>(datagram.size());
}

}  // namespace zv::cmdtool
