// zvlab-mainboard MAC: the network card of a switched-off lab station. Waits on UDP 2050
// (all addresses of the station's namespace) for a magic packet naming MAC and exits 0
// when one arrives; the lab then powers the station on. Other datagrams are ignored.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "console/core/wake_on_lan.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: zvlab-mainboard aa:bb:cc:dd:ee:ff [PORT]\n");
        return 2;
    }
    std::string hex;
    for (const char* p = argv[1]; *p; ++p)
        if (*p != ':' && *p != '-') hex += *p;
    const auto mac = zv::console::parse_wake_mac(hex);
    if (!mac || hex.size() != 12) {
        std::fprintf(stderr, "zvlab-mainboard: bad MAC %s\n", argv[1]);
        return 2;
    }
    const int port = argc == 3 ? std::stoi(argv[2]) : zv::console::kWakePort;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("zvlab-mainboard: bind");
        return 1;
    }
    // The lab's status says "waiting for a wake-up" only from this line on: a packet sent
    // before the bind would be lost.
    std::printf("zvlab-mainboard: listening for %s\n", argv[1]);
    std::fflush(stdout);
    std::array<std::uint8_t, 2048> buf;
    for (;;) {
        const auto n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n < 0) return 1;
        if (zv::console::is_magic_packet_for(std::span(buf.data(), static_cast<std::size_t>(n)),
                                             *mac)) {
            std::printf("zvlab-mainboard: wake-up for %s\n", argv[1]);
            return 0;
        }
    }
}
