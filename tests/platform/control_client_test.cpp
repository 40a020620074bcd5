#include "platform/control_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "base/bytes.h"
#include "driver/control_codes.h"
#include "platform/control_frame.h"
#include "platform/unix_socket.h"
#include "testing/temp_dir.h"
#include "tests/platform/volume_host_fixture.h"

using namespace zv;
using namespace zv::platform;
using namespace std::chrono_literals;
using zv::platform::test::VolumeHost;
namespace ctl = zv::ctl;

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
    ASSERT_TRUE(serve());
    req.code = ctl::kGetVersion;
    EXPECT_TRUE(vc.call("C:", req).ok());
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

// A peer that accepts but answers badly or not at all: the caller gets a transport
// failure, in time, never a made-up answer.
TEST(ControlClient, BrokenAnswersAreTransportFailures) {
    zv::test::TempDir dir;
    const auto path = dir.path() / "C.sock";
    auto listener = UnixListener::listen(path);
    ASSERT_TRUE(listener);

    AnswerHeader long_answer;
    long_answer.output_length = 8;  // more than the 4 bytes asked for
    std::vector<std::uint8_t> too_long(AnswerHeader::kSize);
    long_answer.encode(too_long.data());
    AnswerHeader cut;
    cut.output_length = 4;
    std::vector<std::uint8_t> cut_short(AnswerHeader::kSize + 2);
    cut.encode(cut_short.data());
    const std::vector<std::vector<std::uint8_t>> answers = {
        {},                                // silence until the timeout
        std::vector<std::uint8_t>(16, 0),  // wrong magic
        too_long,
        cut_short,
    };
    for (const auto& answer : answers) {
        std::thread peer([&] {
            UniqueFd c = listener->accept();
            std::uint8_t head[RequestHeader::kSize];
            ASSERT_TRUE(recv_exact(c.get(), head, Clock::now() + 1s));
            if (answer.empty()) {
                std::this_thread::sleep_for(300ms);
                return;
            }
            ASSERT_TRUE(send_all(c.get(), answer));
        });
        ControlRequest req;
        req.code = ctl::kGetState;
        req.output_size = 4;
        auto t0 = std::chrono::steady_clock::now();
        ControlResult r = SocketVolumeControl::call_socket(path, req, 100ms);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
        EXPECT_EQ(r.outcome, ControlOutcome::Transport) << answer.size();
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.output.empty());
        peer.join();
    }
}

TEST(ControlClient, DriveNames) {
    const std::pair<std::string_view, std::optional<char>> cases[] = {
        {"C:", 'C'},
        {"c:", 'C'},
        {"z", 'Z'},
        {"\\\\.\\d:", 'D'},
        {"", std::nullopt},
        {"CC:", std::nullopt},
        {"1:", std::nullopt},
        {"C:\\", std::nullopt},
        {"\\\\.\\", std::nullopt},
        {"\\\\?\\C:", std::nullopt},
        {"../C:", std::nullopt},
    };
    for (const auto& [name, letter] : cases) EXPECT_EQ(drive_letter(name), letter) << name;
}
