#include "platform/unix_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "testing/temp_dir.h"

using namespace zv::platform;
using namespace std::chrono_literals;

namespace {

// A connected pair, without the path-based calls under test.
std::pair<UniqueFd, UniqueFd> socket_pair() {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    return {UniqueFd(sv[0]), UniqueFd(sv[1])};
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

}  // namespace

TEST(UniqueFd, ClosesOnceWhateverWayItGoes) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    {
        UniqueFd a(p[0]);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), p[0]);
        UniqueFd c(p[1]);
        c = std::move(b);  // closes p[1], takes p[0]
        EXPECT_FALSE(is_open(p[1]));
        EXPECT_TRUE(is_open(p[0]));
        int raw = c.release();
        EXPECT_FALSE(c);
        c.reset(raw);
    }
    EXPECT_FALSE(is_open(p[0]));
}

TEST(UnixListener, AcceptsConnectsAndRemovesOnlyItsOwnSocket) {
    zv::test::TempDir dir;
    const auto path = dir.path() / "a" / "b.sock";  // the folder is made on the way
    auto l = UnixListener::listen(path);
    ASSERT_TRUE(l) << l.error();
    auto c = unix_connect(path);
    ASSERT_TRUE(c);
    UniqueFd s = l->accept();
    ASSERT_TRUE(s);
    const std::uint8_t hello[] = {'h', 'i'};
    ASSERT_TRUE(send_all(c->get(), hello));
    std::uint8_t got[2];
    ASSERT_TRUE(recv_exact(s.get(), got, Clock::now() + 1s));
    EXPECT_EQ(std::memcmp(got, hello, 2), 0);

    // Someone else took the name since: closing leaves their socket alone.
    std::filesystem::remove(path);
    auto other = UnixListener::listen(path);
    ASSERT_TRUE(other);
    l->close();
    EXPECT_TRUE(std::filesystem::exists(path));
    other->close();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(unix_connect(path).error(), ENOENT);
}

TEST(UnixListener, RefusesWhatItMustNotReplace) {
    zv::test::TempDir dir;
    auto live = UnixListener::listen(dir.path() / "live.sock");
    ASSERT_TRUE(live);
    std::ofstream(dir.path() / "file") << "data";

    struct Case {
        std::filesystem::path path;
        const char* message;
    };
    const Case cases[] = {
        {dir.path() / "live.sock", "already served"},
        {dir.path() / "file", "not a socket"},
        {dir.path() / std::string(120, 'x'), "too long"},
        {"", "too long or empty"},
    };
    for (const auto& c : cases) {
        auto l = UnixListener::listen(c.path);
        ASSERT_FALSE(l) << c.path;
        EXPECT_NE(l.error().find(c.message), std::string::npos) << l.error();
    }
    std::ifstream in(dir.path() / "file");
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "data");
}

TEST(UnixListener, ReplacesASocketFileNobodyServes) {
    zv::test::TempDir dir;
    const auto path = dir.path() / "stale.sock";
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
    EXPECT_EQ(unix_connect(path).error(), ECONNREFUSED);
    auto l = UnixListener::listen(path);
    ASSERT_TRUE(l) << l.error();
    EXPECT_TRUE(unix_connect(path));
}

TEST(UnixSocket, DescriptorsTravelWithTheFirstByte) {
    auto [a, b] = socket_pair();
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    UniqueFd r(p[0]), w(p[1]);
    const std::uint8_t msg[] = {1, 2, 3, 4};
    const int fds[] = {w.get()};
    ASSERT_TRUE(send_all(a.get(), msg, fds));

    std::vector<UniqueFd> passed;
    std::uint8_t got[4];
    ASSERT_TRUE(recv_exact(b.get(), got, Clock::now() + 1s, -1, &passed));
    ASSERT_EQ(passed.size(), 1u);
    ASSERT_TRUE(passed[0]);
    EXPECT_NE(passed[0].get(), w.get());
    // The received copy writes into the same pipe.
    ASSERT_EQ(::write(passed[0].get(), "x", 1), 1);
    char c = 0;
    ASSERT_EQ(::read(r.get(), &c, 1), 1);
    EXPECT_EQ(c, 'x');
    EXPECT_TRUE(::fcntl(passed[0].get(), F_GETFD) & FD_CLOEXEC);

    const std::vector<int> too_many(kMaxPassedFds + 1, w.get());
    EXPECT_FALSE(send_all(a.get(), msg, too_many));
}

TEST(UnixSocket, ReceiveEndsAtItsDeadlineAtTheEndOfStreamAndOnStop) {
    auto [a, b] = socket_pair();
    std::uint8_t buf[4];
    auto t0 = Clock::now();
    EXPECT_FALSE(recv_exact(b.get(), buf, Clock::now() + 50ms));
    EXPECT_GE(Clock::now() - t0, 50ms);

    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    UniqueFd stop_r(stop[0]), stop_w(stop[1]);
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        ASSERT_EQ(::write(stop_w.get(), "s", 1), 1);
    });
    EXPECT_FALSE(recv_exact(b.get(), buf, std::nullopt, stop_r.get()));
    stopper.join();

    // Half a message, then the sender goes.
    const std::uint8_t two[] = {1, 2};
    ASSERT_TRUE(send_all(a.get(), two));
    a.reset();
    EXPECT_FALSE(recv_exact(b.get(), buf, std::nullopt));
}

TEST(UnixSocket, SendToAPeerThatNeverReadsEndsAtItsDeadline) {
    auto [a, b] = socket_pair();
    const std::vector<std::uint8_t> big(8 << 20, 0x5A);  // far more than the socket buffers
    auto t0 = Clock::now();
    EXPECT_FALSE(send_all(a.get(), big, {}, Clock::now() + 100ms));
    EXPECT_GE(Clock::now() - t0, 100ms);
    EXPECT_LT(Clock::now() - t0, 5s);
    b.reset();
    EXPECT_FALSE(send_all(a.get(), big));  // peer gone: no SIGPIPE, just false
}
