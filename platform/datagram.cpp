#include "platform/datagram.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace zv::platform {

std::optional<Endpoint> parse_endpoint(const std::string& text, std::uint16_t default_port) {
    const auto colon = text.find(':');
    Endpoint out{text.substr(0, colon), default_port};
    in_addr probe{};
    if (::inet_pton(AF_INET, out.address.c_str(), &probe) != 1) return std::nullopt;
    if (colon != std::string::npos) {
        const std::string digits = text.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const long port = std::stol(digits);
        if (port < 1 || port > 65535) return std::nullopt;
        out.port = static_cast<std::uint16_t>(port);
    }
    return out;
}

DatagramSender::DatagramSender() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (fd_) {
        int on = 1;
        (void)::setsockopt(fd_.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        int size = 4 << 20;
        (void)::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
}

bool DatagramSender::send(const Endpoint& to, std::span<const std::uint8_t> bytes) {
    if (!fd_) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(to.port);
    if (::inet_pton(AF_INET, to.address.c_str(), &addr.sin_addr) != 1) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto n = ::sendto(fd_.get(), bytes.data(), bytes.size(), 0,
                                reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        if (n == static_cast<ssize_t>(bytes.size())) return true;
        // A full send queue on a burst to thousands of PCs: wait for room, do not drop.
        if (n < 0 && (errno == ENOBUFS || errno == EAGAIN)) {
            pollfd p{fd_.get(), POLLOUT, 0};
            (void)::poll(&p, 1, 10);
            continue;
        }
        return false;
    }
    return false;
}

bool receive_exactly(int fd, std::span<std::uint8_t> into, int timeout_ms) {
    std::size_t have = 0;
    while (have < into.size()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return false;
        const auto n = ::recv(fd, into.data() + have, into.size() - have, 0);
        if (n <= 0) return false;
        have += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace zv::platform
