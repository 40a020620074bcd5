#include "testing/netns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace zv::test {
namespace {

// The loopback broadcast reaches a socket bound to the wildcard address on a fixed port, the
// way a station receives a console's broadcast, and only inside the namespace.
TEST(PrivateNetwork, LoopbackIsUpAndCarriesBroadcasts) {
    char before[64] = {}, after[64] = {};
    ASSERT_GT(readlink("/proc/self/ns/net", before, sizeof before - 1), 0);
    const std::string error = enter_private_network();
    ASSERT_EQ(error, "");
    ASSERT_GT(readlink("/proc/self/ns/net", after, sizeof after - 1), 0);
    EXPECT_STRNE(before, after);
    EXPECT_EQ(enter_private_network(), "") << "a second call stays where it is";

    platform::UniqueFd rx(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    platform::UniqueFd tx(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(rx.valid() && tx.valid());
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(50001);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(rx.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    const int on = 1;
    ASSERT_EQ(setsockopt(tx.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on), 0);
    sockaddr_in to = any;
    inet_pton(AF_INET, "127.255.255.255", &to.sin_addr);
    ASSERT_EQ(sendto(tx.get(), "ping", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 4);
    pollfd p{rx.get(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    char buf[8];
    EXPECT_EQ(recv(rx.get(), buf, sizeof buf, 0), 4);
}

}  // namespace
}  // namespace zv::test
