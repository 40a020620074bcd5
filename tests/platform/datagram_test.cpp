// Datagram targets, exact reads of a stream, and the listener for length-prefixed frames,
// over loopback.
#include "platform/datagram.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/frame_listener.h"
#include "testing/process.h"

namespace zv::platform {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kDefault = 2050;

TEST(Endpoint, OnlyADottedAddressAndAPortInRangeAreTaken) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::string, std::uint16_t>> want;
    };
    const Case cases[] = {
        {"10.1.255.255", std::pair{"10.1.255.255", kDefault}},
        {"10.1.255.255:9", std::pair{"10.1.255.255", 9}},
        {"255.255.255.255:65535", std::pair{"255.255.255.255", 65535}},
        {"10.1.2", std::nullopt},
        {"raum2.schule", std::nullopt},
        {"10.1.2.3:", std::nullopt},
        {"10.1.2.3:0", std::nullopt},
        {"10.1.2.3:65536", std::nullopt},
        {"10.1.2.3:+9", std::nullopt},
        {"10.1.2.3:9:9", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_endpoint(c.text, kDefault);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(std::pair(got->address, got->port), *c.want) << c.text;
        }
    }
}

TEST(ReceiveExactly, FillsTheBufferAcrossWritesAndFailsOnAnEarlyEnd) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    UniqueFd reader(fds[0]), writer(fds[1]);
    std::thread feed([&] {
        for (std::uint8_t b : {1, 2, 3}) {
            ASSERT_EQ(::write(writer.get(), &b, 1), 1);
            std::this_thread::sleep_for(5ms);
        }
    });
    std::array<std::uint8_t, 3> got{};
    EXPECT_TRUE(receive_exactly(reader.get(), got, 1000));
    feed.join();
    EXPECT_EQ(got, (std::array<std::uint8_t, 3>{1, 2, 3}));
    EXPECT_FALSE(receive_exactly(reader.get(), got, 20)) << "nothing more comes: the wait runs out";
    writer.reset();
    EXPECT_FALSE(receive_exactly(reader.get(), got, 1000)) << "the peer is gone";
}

// Connects to the listener on loopback and writes `bytes`.
bool send_to(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
           ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
}

TEST(FrameListener, HandsOnFramesOfItsSizeOnlyWithThePeer) {
    std::mutex lock;
    std::vector<std::pair<std::vector<std::uint8_t>, std::string>> got;
    FrameListener::Options o;
    o.address = "127.0.0.1";
    std::string why;
    auto listener = FrameListener::start(
        o, 3,
        [&](std::span<const std::uint8_t> frame, const std::string& peer) {
            std::lock_guard g(lock);
            got.emplace_back(std::vector<std::uint8_t>(frame.begin(), frame.end()), peer);
        },
        &why);
    ASSERT_TRUE(listener) << why;
    ASSERT_NE(listener->port(), 0);
    ASSERT_TRUE(send_to(listener->port(), {0, 0, 0, 4, 1, 2, 3, 4}));  // not its size
    ASSERT_TRUE(send_to(listener->port(), {0, 0, 0, 3, 7}));           // ends early
    ASSERT_TRUE(send_to(listener->port(), {0, 0, 0, 3, 7, 8, 9}));
    ASSERT_TRUE(zv::test::wait_until(
        [&] {
            std::lock_guard g(lock);
            return !got.empty();
        },
        3s));
    listener->stop();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, (std::vector<std::uint8_t>{7, 8, 9}));
    EXPECT_EQ(got[0].second, "127.0.0.1");
    EXPECT_FALSE(FrameListener::start({"10.1.2", 0, 4, 100}, 3, {}, &why));
    EXPECT_EQ(why, "ungültige Empfangsadresse 10.1.2");  // German: no catalog chosen
}

}  // namespace
}  // namespace zv::platform
