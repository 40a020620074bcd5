#include "base/bytes.h"
#include "platform/volume_control.h"
#include "driver/control_codes.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "testing/temp_dir.h"

using namespace zv;
using namespace zv::platform;
using namespace std::chrono_literals;
namespace ctl = zv::ctl;

namespace {

// A volume host with a tiny handler: get version answers, get name cuts like the driver,
// subscribe keeps the caller's event, and anything else echoes its input.
class VolumeHost : public ::testing::Test {
  protected:
    void SetUp() override {
        paths = StationPaths{dir.path(), dir.path() / "run"};
        std::string err;
        server = ControlServer::start(
            *paths.volume_socket('C'), [this](const ServedRequest& r) { return handle(r); }, &err);
        ASSERT_TRUE(server) << err;
    }

    ServedAnswer handle(const ServedRequest& r) {
        ServedAnswer a;
        a.status = STATUS_SUCCESS;
        if (r.code == ctl::kGetVersion) {
            a.output.resize(4);
            ctl::U32Record{ctl::kDriverVersion}.encode(a.output);
            a.information = 4;
        } else if (r.code == ctl::kGetName) {
            static const std::uint8_t name[] = {'\\', 0, 'D', 0, 'e', 0, 'v', 0, 0, 0};
            a.output.assign(name, name + sizeof name);
            a.information = sizeof name;
            if (r.output_size < sizeof name) a.status = STATUS_BUFFER_OVERFLOW;
        } else if (r.code == ctl::kSubscribeEvents) {
            auto rec = ctl::SubscribeRecord::decode(r.input, r.width);
            if (!rec) return ServedAnswer{STATUS_INVALID_PARAMETER, 0, {}};
            auto ev = r.event_for(rec->handle);
            if (!ev) return ServedAnswer{STATUS_INVALID_HANDLE, 0, {}};
            std::lock_guard lock(mu);
            kept.push_back(ev);
        } else {
            a.output.assign(r.input.begin(), r.input.end());
            a.information = static_cast<std::uint32_t>(r.input.size());
            calls_seen++;
        }
        return a;
    }

    ControlRequest subscribe(const Event& e, CallerWidth w) {
        ControlRequest req;
        req.code = ctl::kSubscribeEvents;
        req.width = w;
        req.input.resize(ctl::SubscribeRecord::size_for(w));
        ctl::SubscribeRecord{e.handle(), ctl::EvCommitDone}.encode(req.input, w);
        req.events = {&e};
        return req;
    }

    zv::test::TempDir dir;
    StationPaths paths;
    std::unique_ptr<ControlServer> server;
    std::mutex mu;
    std::vector<std::shared_ptr<SignalableEvent>> kept;
    std::atomic<int> calls_seen{0};
};

// Writes raw bytes to the socket, as a broken or hostile caller would.
int raw_connect(const std::filesystem::path& p) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST_F(VolumeHost, RequestAndAnswerTravelWhole) {
    SocketVolumeControl vc(paths);
    ControlRequest req;
    req.code = ctl::kGetVersion;
    req.output_size = 4;
    for (std::string_view drive : {"C:", "c:", "\\\\.\\C:", "C"}) {
        ControlResult r = vc.call(drive, req);
        ASSERT_EQ(r.outcome, ControlOutcome::Answered) << drive;
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.information, 4u);
        ASSERT_EQ(r.output.size(), 4u);
        EXPECT_EQ(ctl::U32Record::decode(r.output)->value, 0x00020064u);
    }

    ControlRequest echo;
    echo.code = ctl::kSetPasswordDigest;
    echo.input.assign(kMaxControlInput, 0x5A);
    echo.output_size = kMaxControlOutput;
    ControlResult r = vc.call("C:", echo);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.output, echo.input);
}

TEST_F(VolumeHost, OutputIsCutToTheCallersSizeButBytesReturnedIsKept) {
    SocketVolumeControl vc(paths);
    ControlRequest req;
    req.code = ctl::kGetName;
    req.input = {1, 0, 0, 0};
    req.output_size = 4;
    ControlResult r = vc.call("C:", req);
    ASSERT_EQ(r.outcome, ControlOutcome::Answered);
    EXPECT_EQ(r.status, STATUS_BUFFER_OVERFLOW);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.output, (std::vector<std::uint8_t>{'\\', 0, 'D', 0}));
    EXPECT_EQ(r.information, 10u);
}

TEST_F(VolumeHost, MissingVolumeIsAnInvalidHandle) {
    SocketVolumeControl vc(paths);
    ControlRequest req;
    req.code = ctl::kGetState;
    req.output_size = 4;
    for (std::string_view drive : {"D:", "", "CC:", "1:", "\\\\.\\", "../C:"}) {
        ControlResult r = vc.call(drive, req);
        EXPECT_EQ(r.outcome, ControlOutcome::InvalidHandle) << drive;
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.output.empty());
    }
    // A socket file left behind by a host that is gone.
    server.reset();
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, paths.volume_socket('C')->c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
    EXPECT_EQ(vc.call("C:", req).outcome, ControlOutcome::InvalidHandle);
    // ... which a new host replaces.
    server = ControlServer::start(*paths.volume_socket('C'),
                                  [this](const ServedRequest& r) { return handle(r); });
    ASSERT_TRUE(server);
    req.code = ctl::kGetVersion;
    EXPECT_TRUE(vc.call("C:", req).ok());
}

TEST_F(VolumeHost, SecondHostOnTheSameSocketIsRefusedAndStopRemovesTheSocket) {
    std::string err;
    EXPECT_FALSE(ControlServer::start(
        *paths.volume_socket('C'), [](const ServedRequest&) { return ServedAnswer{}; }, &err));
    EXPECT_NE(err.find("already served"), std::string::npos);
    server->stop();
    EXPECT_FALSE(std::filesystem::exists(*paths.volume_socket('C')));
    std::string long_name(120, 'x');
    EXPECT_FALSE(ControlServer::start(
        dir.path() / long_name, [](const ServedRequest&) { return ServedAnswer{}; }, &err));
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
        int fd = raw_connect(*paths.volume_socket('C'));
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
        int fd = raw_connect(*paths.volume_socket('C'));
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
    int fd = raw_connect(*paths.volume_socket('C'));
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

TEST_F(VolumeHost, SubscriptionIsSignalledAfterTheConnectionClosed) {
    SocketVolumeControl vc(paths);
    for (CallerWidth w : {CallerWidth::Bits32, CallerWidth::Bits64}) {
        auto ev = Event::create(EventReset::Auto);
        ASSERT_TRUE(ev);
        ASSERT_TRUE(vc.call("C:", subscribe(*ev, w)).ok());
        std::shared_ptr<SignalableEvent> held;
        {
            std::lock_guard lock(mu);
            ASSERT_EQ(kept.size(), 1u);
            held = kept.back();
            kept.clear();
        }
        EXPECT_EQ(held->client_handle(), ev->handle());
        EXPECT_FALSE(ev->wait(0ms));
        std::thread later([held] {
            std::this_thread::sleep_for(20ms);
            held->signal();
        });
        EXPECT_TRUE(ev->wait(5000ms));
        later.join();
        EXPECT_FALSE(ev->wait(0ms));  // auto-reset: consumed by the wait
    }
}

TEST_F(VolumeHost, SubscriptionWithAWrongHandleOrWidthFails) {
    SocketVolumeControl vc(paths);
    auto ev = Event::create(EventReset::Auto);
    ControlRequest req = subscribe(*ev, CallerWidth::Bits32);
    ctl::SubscribeRecord{ev->handle() + 1000, 8}.encode(req.input, CallerWidth::Bits32);
    EXPECT_EQ(vc.call("C:", req).status, STATUS_INVALID_HANDLE);

    req = subscribe(*ev, CallerWidth::Bits32);
    req.width = CallerWidth::Bits64;  // 8 bytes from a 64-bit caller
    EXPECT_EQ(vc.call("C:", req).status, STATUS_INVALID_PARAMETER);

    req = subscribe(*ev, CallerWidth::Bits32);
    req.events = {nullptr};
    EXPECT_EQ(vc.call("C:", req).status, STATUS_INVALID_PARAMETER);
    std::lock_guard lock(mu);
    EXPECT_TRUE(kept.empty());
}

TEST_F(VolumeHost, OnlyEventObjectsAreAcceptedAsEvents) {
    int fd = raw_connect(*paths.volume_socket('C'));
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

TEST_F(VolumeHost, ManyCallersAtOnce) {
    constexpr int kThreads = 8, kCalls = 40;
    std::atomic<int> ok{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([&, t] {
            SocketVolumeControl vc(paths);
            for (int i = 0; i < kCalls; ++i) {
                ControlRequest req;
                req.code = ctl::kSetJobFlag;
                req.input = {std::uint8_t(t), std::uint8_t(i), 0, 0};
                req.output_size = 4;
                ControlResult r = vc.call("C:", req);
                if (r.ok() && r.output == req.input) ok++;
            }
        });
    }
    for (auto& t : ts) t.join();
    EXPECT_EQ(ok.load(), kThreads * kCalls);
}

TEST_F(VolumeHost, StopEndsIdleConnections) {
    int fd = raw_connect(*paths.volume_socket('C'));  // connected, never sends
    ASSERT_GE(fd, 0);
    auto t0 = std::chrono::steady_clock::now();
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    std::uint8_t b;
    EXPECT_LE(::read(fd, &b, 1), 0);  // end of stream, or reset when never accepted
    ::close(fd);
}

TEST(EventObject, AutoAndManualReset) {
    auto a = Event::create(EventReset::Auto);
    auto m = Event::create(EventReset::Manual);
    ASSERT_TRUE(a && m);
    a->set();
    a->set();  // setting a set event changes nothing
    EXPECT_TRUE(a->wait(0ms));
    EXPECT_FALSE(a->wait(0ms));

    m->set();
    EXPECT_TRUE(m->wait(0ms));
    EXPECT_TRUE(m->wait(0ms));
    m->reset();
    EXPECT_FALSE(m->wait(0ms));

    auto initially = Event::create(EventReset::Auto, true);
    EXPECT_TRUE(initially->wait(0ms));
    EXPECT_FALSE(initially->wait(0ms));
}

TEST(EventObject, WaitTimesOutAndWakesOneAutoWaiterPerSignal) {
    auto e = Event::create(EventReset::Auto);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(e->wait(30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);

    std::atomic<int> woke{0};
    std::thread w1([&] { woke += e->wait(300ms); });
    std::thread w2([&] { woke += e->wait(300ms); });
    std::this_thread::sleep_for(20ms);
    e->set();
    w1.join();
    w2.join();
    EXPECT_EQ(woke.load(), 1);
}

TEST_F(VolumeHost, CallersBeyondTheConnectionLimitWaitForAFreeSlot) {
    std::vector<int> idle;
    for (int i = 0; i < ControlServer::kMaxConnections; ++i) {
        int fd = raw_connect(*paths.volume_socket('C'));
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
