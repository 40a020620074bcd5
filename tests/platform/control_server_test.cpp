#include "platform/control_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "base/bytes.h"
#include "driver/control_codes.h"
#include "platform/control_client.h"
#include "platform/control_frame.h"
#include "tests/platform/volume_host_fixture.h"

using namespace zv;
using namespace zv::platform;
using namespace std::chrono_literals;
using zv::platform::test::VolumeHost;
namespace ctl = zv::ctl;

TEST_F(VolumeHost, SecondHostOnTheSameSocketIsRefusedAndStopRemovesTheSocket) {
    auto nop = [](const ServedRequest&) { return ServedAnswer{}; };
    auto second = ControlServer::start(*paths.volume_socket('C'), nop);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("already served"), std::string::npos) << second.error();
    server->stop();
    EXPECT_FALSE(std::filesystem::exists(*paths.volume_socket('C')));
    auto too_long = ControlServer::start(dir.path() / std::string(120, 'x'), nop);
    ASSERT_FALSE(too_long);
    EXPECT_NE(too_long.error().find("too long"), std::string::npos) << too_long.error();
}

TEST_F(VolumeHost, OverlongRequestsAreRefusedOnBothSides) {
    SocketVolumeControl vc(paths);
    ControlRequest big;
    big.code = ctl::kSetJobFlag;
    big.input.assign(kMaxControlInput + 1, 0);
    ControlResult r = vc.call("C:", big);
    EXPECT_EQ(r.outcome, ControlOutcome::Answered);
    EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER);

    // A raw frame claiming 4 GiB of input: refused without reading it, connection ended.
    struct Case {
        std::uint32_t input, output, events;
    };
    for (Case c : {Case{0xFFFFFFFF, 0, 0}, Case{0, kMaxControlOutput + 1, 0},
                   Case{0, 0, kMaxControlEvents + 1}}) {
        int fd = raw_connect();
        ASSERT_GE(fd, 0);
        RequestHeader h;
        h.code = ctl::kSetJobFlag;
        h.input_length = c.input;
        h.output_size = c.output;
        h.event_count = c.events;
        std::uint8_t frame[RequestHeader::kSize];
        h.encode(frame);
        ASSERT_EQ(::write(fd, frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
        std::uint8_t ans[AnswerHeader::kSize + 1];
        ASSERT_EQ(::read(fd, ans, sizeof ans), static_cast<ssize_t>(AnswerHeader::kSize));
        auto a = AnswerHeader::decode(ans, 0);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, STATUS_INVALID_PARAMETER);
        EXPECT_EQ(::read(fd, ans, sizeof ans), 0);  // closed
        ::close(fd);
    }
    EXPECT_EQ(calls_seen.load(), 0);
}

TEST_F(VolumeHost, GarbageAndCutFramesEndOnlyTheirConnection) {
    for (std::vector<std::uint8_t> junk :
         {std::vector<std::uint8_t>(24, 0x41), std::vector<std::uint8_t>{0x51, 0x43, 0x56},
          std::vector<std::uint8_t>{}}) {
        int fd = raw_connect();
        ASSERT_GE(fd, 0);
        if (!junk.empty()) {
            ASSERT_EQ(::write(fd, junk.data(), junk.size()), ssize_t(junk.size()));
        }
        ::shutdown(fd, SHUT_WR);
        std::uint8_t b[8];
        EXPECT_EQ(::read(fd, b, sizeof b), 0);
        ::close(fd);
    }
    // A request whose input is cut short by the caller closing: the handler never runs.
    int fd = raw_connect();
    RequestHeader h;
    h.code = ctl::kSetJobFlag;
    h.input_length = 4;
    std::uint8_t frame[RequestHeader::kSize + 2];
    h.encode(frame);
    ASSERT_EQ(::write(fd, frame, sizeof frame), ssize_t(sizeof frame));
    ::close(fd);

    SocketVolumeControl vc(paths);
    ControlRequest req;
    req.code = ctl::kGetVersion;
    req.output_size = 4;
    EXPECT_TRUE(vc.call("C:", req).ok());
    EXPECT_EQ(calls_seen.load(), 0);
}

TEST_F(VolumeHost, OnlyEventObjectsAreAcceptedAsEvents) {
    int fd = raw_connect();
    ASSERT_GE(fd, 0);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    RequestHeader h;
    h.code = ctl::kSubscribeEvents;
    h.input_length = 8;
    h.event_count = 1;
    std::uint8_t frame[RequestHeader::kSize + 8 + 8] = {};
    h.encode(frame);
    store_le64(frame + RequestHeader::kSize, std::uint64_t(p[1]));
    ctl::SubscribeRecord{std::uint64_t(p[1]), 8}.encode(
        std::span(frame + RequestHeader::kSize + 8, 8), CallerWidth::Bits32);
    iovec iov{frame, sizeof frame};
    alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = cbuf;
    msg.msg_controllen = sizeof cbuf;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &p[1], sizeof(int));
    ASSERT_EQ(::sendmsg(fd, &msg, 0), ssize_t(sizeof frame));
    std::uint8_t ans[AnswerHeader::kSize];
    ASSERT_EQ(::read(fd, ans, sizeof ans), ssize_t(sizeof ans));
    EXPECT_EQ(AnswerHeader::decode(ans, 0)->status, STATUS_OBJECT_TYPE_MISMATCH);
    ::close(fd);
    ::close(p[0]);
    ::close(p[1]);
    std::lock_guard lock(mu);
    EXPECT_TRUE(kept.empty());
}

TEST_F(VolumeHost, StopEndsIdleConnections) {
    int fd = raw_connect();  // connected, never sends
    ASSERT_GE(fd, 0);
    auto t0 = std::chrono::steady_clock::now();
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    std::uint8_t b;
    EXPECT_LE(::read(fd, &b, 1), 0);  // end of stream, or reset when never accepted
    ::close(fd);
}

TEST_F(VolumeHost, CallersBeyondTheConnectionLimitWaitForAFreeSlot) {
    std::vector<int> idle;
    for (int i = 0; i < ControlServer::kMaxConnections; ++i) {
        int fd = raw_connect();
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    std::atomic<bool> answered{false};
    std::thread caller([&] {
        SocketVolumeControl vc(paths);
        ControlRequest req;
        req.code = ctl::kGetVersion;
        req.output_size = 4;
        answered = vc.call("C:", req).ok();
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(answered.load());  // every slot is held by an idle caller
    ::close(idle.back());
    idle.pop_back();
    caller.join();
    EXPECT_TRUE(answered.load());
    for (int fd : idle) ::close(fd);
}
