#include "platform/local_queues.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "testing/process.h"
#include "testing/temp_dir.h"

using namespace zv::platform;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct QueueFixture : ::testing::Test {
    zv::test::TempDir dir;
    StationPaths paths{dir.path() / "root", dir.path() / "run"};

    std::unique_ptr<QueueServer> serve(std::string_view name, QueueHandler h,
                                       QueueServerOptions o = {}) {
        auto s = QueueServer::create(paths, name, std::move(h), std::move(o));
        EXPECT_TRUE(s) << "create " << name;
        return s ? std::move(*s) : nullptr;
    }
};

// Holds handlers until opened.
class Gate {
  public:
    void open() {
        std::lock_guard l(mu_);
        open_ = true;
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock l(mu_);
        cv_.wait(l, [&] { return open_; });
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
};

// A raw connection to the queue's socket, for peers that do not follow the rules.
int raw_connect(const std::filesystem::path& p) {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    return fd;
}

template <class F>
std::chrono::milliseconds time_of(F f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t0);
}

}  // namespace

TEST(QueueText, CarriesOneTerminatingZero) {
    EXPECT_EQ(queue_text("zvk"), (Bytes{'z', 'v', 'k', 0}));
    EXPECT_EQ(queue_text(""), (Bytes{0}));
}

TEST_F(QueueFixture, AnswerIsCutOrZeroPaddedToTheAskedSize) {
    // The handler answers with as many bytes as the message's first byte says, 0xA0, 0xA1...
    Bytes seen;
    std::mutex mu;
    auto s = serve("q", [&](std::span<const std::uint8_t> m, const PeerCredentials&) {
        std::lock_guard l(mu);
        seen.assign(m.begin(), m.end());
        Bytes a;
        for (int i = 0; i < (m.empty() ? 0 : m[0]); ++i) a.push_back(std::uint8_t(0xA0 + i));
        return a;
    });
    ASSERT_TRUE(s);
    struct Case {
        Bytes message;
        std::size_t answer_size;
        Bytes answer;
    } const cases[] = {
        {{3, 9, 9}, 5, {0xA0, 0xA1, 0xA2, 0, 0}},  // padded
        {{5}, 2, {0xA0, 0xA1}},                    // cut
        {{2, 0}, 2, {0xA0, 0xA1}},                 // exact
        {{4}, 0, {}},                              // no answer wanted, still waits
        {{}, 3, {0, 0, 0}},                        // an empty message is a message
        {{0}, 1, {0}},                             // empty answer
    };
    for (const auto& c : cases) {
        auto a = queue_send(paths, "q", c.message, c.answer_size);
        ASSERT_TRUE(a) << int(a.error());
        EXPECT_EQ(*a, c.answer);
        std::lock_guard l(mu);
        EXPECT_EQ(seen, c.message);
    }
}

TEST_F(QueueFixture, MessagesUpToTheLimitPassLargerOnesAreRefusedUnsent) {
    std::atomic<std::size_t> got{0};
    auto s = serve("big", [&](std::span<const std::uint8_t> m, const PeerCredentials&) {
        got = m.size();
        return Bytes(m.end() - 2, m.end());
    });
    ASSERT_TRUE(s);
    Bytes m(kMaxQueueMessage, 7);
    m.back() = 9;
    auto a = queue_send(paths, "big", m, 2);
    ASSERT_TRUE(a);
    EXPECT_EQ(got.load(), kMaxQueueMessage);
    EXPECT_EQ(*a, (Bytes{7, 9}));

    got = 0;
    m.push_back(1);
    auto too = queue_send(paths, "big", m, 2);
    ASSERT_FALSE(too);
    EXPECT_EQ(too.error(), QueueError::TooLarge);
    EXPECT_EQ(got.load(), 0u);
}

TEST_F(QueueFixture, NamesThatAreNotOnePlainComponentAreRefused) {
    for (const char* bad : {"", ".", "..", "a/b", "../x"}) {
        auto s = QueueServer::create(paths, bad, [](auto, auto&) { return Bytes{}; });
        ASSERT_FALSE(s) << bad;
        EXPECT_EQ(s.error(), QueueError::BadName);
        auto a = queue_send(paths, bad, Bytes{1});
        ASSERT_FALSE(a) << bad;
        EXPECT_EQ(a.error(), QueueError::BadName);
    }
}

TEST_F(QueueFixture, AQueueNobodyServesFailsAtOnce) {
    // No folder at all, then a socket file left behind by a server that is gone.
    auto missing = queue_send(paths, "nobody", queue_text("x"), 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), QueueError::NotServed);

    std::filesystem::create_directories(paths.queues_dir());
    const auto stale = paths.queues_dir() / "stale";
    {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, stale.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(fd);
    }
    ASSERT_TRUE(std::filesystem::exists(stale));
    zv::Result<Bytes, QueueError> r;
    EXPECT_LT(time_of([&] { r = queue_send(paths, "stale", queue_text("x"), 1); }), 500ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), QueueError::NotServed);

    // A new server takes over the stale name.
    auto s = serve("stale", [](auto, auto&) { return Bytes{1}; });
    ASSERT_TRUE(s);
    auto ok = queue_send(paths, "stale", queue_text("x"), 1);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, Bytes{1});
}

TEST_F(QueueFixture, ALiveQueueIsNotTakenOverAndStopRemovesOnlyItsSocket) {
    auto first = serve("once", [](auto, auto&) { return Bytes{1}; });
    ASSERT_TRUE(first);
    auto second = QueueServer::create(paths, "once", [](auto, auto&) { return Bytes{2}; });
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), QueueError::Failed);
    EXPECT_EQ(*queue_send(paths, "once", Bytes{0}, 1), Bytes{1});
    EXPECT_EQ(first->name(), "once");
    first->stop();
    first->stop();  // idempotent
    EXPECT_FALSE(std::filesystem::exists(paths.queues_dir() / "once"));
    auto after = queue_send(paths, "once", Bytes{0}, 1);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), QueueError::NotServed);
}

TEST_F(QueueFixture, AtMostMaxThreadsHandlersRunAtOnce) {
    std::atomic<int> running{0}, peak{0};
    auto s = serve("slow", [&](std::span<const std::uint8_t> m, const PeerCredentials&) {
        int now = ++running;
        int p = peak.load();
        while (now > p && !peak.compare_exchange_weak(p, now)) {
        }
        // Hold until the pool is full (or long enough), so slow machines still get there.
        zv::test::wait_until([&] { return peak.load() >= 16; }, 5s);
        std::this_thread::sleep_for(200ms);
        --running;
        return Bytes(m.begin(), m.end());
    });
    ASSERT_TRUE(s);
    constexpr int kSenders = 17;
    std::vector<std::thread> senders;
    std::atomic<int> answered{0};
    for (int i = 0; i < kSenders; ++i) {
        senders.emplace_back([&, i] {
            auto a = queue_send(paths, "slow", Bytes{std::uint8_t(i)}, 1);
            if (a && *a == Bytes{std::uint8_t(i)}) ++answered;
        });
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(answered.load(), kSenders);
    EXPECT_EQ(peak.load(), 16);
}

TEST_F(QueueFixture, PastMaxWaitingNewMessagesAreRefusedAtOnceAndServingGoesOn) {
    Gate gate;
    std::atomic<bool> entered{false};
    QueueServerOptions o;
    o.max_threads = 1;
    o.max_waiting = 2;
    auto s = serve(
        "full",
        [&](std::span<const std::uint8_t> m, const PeerCredentials&) {
            entered = true;
            if (!m.empty() && m[0] == 'A') gate.pass();
            return Bytes{m.empty() ? std::uint8_t(0) : m[0]};
        },
        o);
    ASSERT_TRUE(s);
    zv::Result<Bytes, QueueError> a_result;
    std::thread a([&] { a_result = queue_send(paths, "full", Bytes{'A'}, 1); });
    ASSERT_TRUE(zv::test::wait_until([&] { return entered.load(); }, 5s));

    // Two peers take the two waiting places (one of them sends garbage, one nothing).
    const auto path = paths.queues_dir() / "full";
    int b = raw_connect(path), c = raw_connect(path);
    const std::uint8_t garbage[] = {'X', 1, 2};
    ASSERT_EQ(::send(b, garbage, sizeof garbage, MSG_NOSIGNAL), 3);

    zv::Result<Bytes, QueueError> d;
    EXPECT_LT(time_of([&] { d = queue_send(paths, "full", Bytes{'D'}, 1); }), 1s);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(), QueueError::Failed);

    ::close(c);
    gate.open();
    a.join();
    ASSERT_TRUE(a_result);
    EXPECT_EQ(*a_result, Bytes{'A'});
    // The garbage got no answer, only the end of the connection.
    std::uint8_t buf[8];
    EXPECT_EQ(::recv(b, buf, sizeof buf, 0), 0);
    ::close(b);
    auto e = queue_send(paths, "full", Bytes{'E'}, 1);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, Bytes{'E'});
}

TEST_F(QueueFixture, StopLetsTheRunningHandlerAnswerAndDropsTheWaiting) {
    Gate gate;
    std::atomic<bool> entered{false}, stopped{false};
    QueueServerOptions o;
    o.max_threads = 1;
    auto s = serve(
        "stopq",
        [&](std::span<const std::uint8_t> m, const PeerCredentials&) {
            entered = true;
            gate.pass();
            return Bytes{m[0], m[0]};
        },
        o);
    ASSERT_TRUE(s);
    zv::Result<Bytes, QueueError> first, second;
    std::thread t1([&] { first = queue_send(paths, "stopq", Bytes{5}, 2); });
    ASSERT_TRUE(zv::test::wait_until([&] { return entered.load(); }, 5s));
    int waiting = raw_connect(paths.queues_dir() / "stopq");  // accepted, never handled
    std::thread t2([&] { second = queue_send(paths, "stopq", Bytes{6}, 2); });
    std::this_thread::sleep_for(50ms);

    std::thread stopper([&] {
        s->stop();
        stopped = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(stopped.load()) << "stop() must wait for the running handler";
    gate.open();
    stopper.join();
    t1.join();
    t2.join();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (Bytes{5, 5}));
    ASSERT_FALSE(second);
    EXPECT_NE(second.error(), QueueError::TimedOut);
    std::uint8_t buf[4];
    EXPECT_LE(::recv(waiting, buf, sizeof buf, 0), 0);
    ::close(waiting);
    EXPECT_FALSE(std::filesystem::exists(paths.queues_dir() / "stopq"));
}

TEST_F(QueueFixture, HandlerFailuresAnswerZerosAndTimeLimitsHold) {
    auto s = serve("odd", [&](std::span<const std::uint8_t> m, const PeerCredentials&) -> Bytes {
        if (m[0] == 1) throw std::runtime_error("handler broke");
        std::this_thread::sleep_for(400ms);
        return Bytes{9, 9};
    });
    ASSERT_TRUE(s);
    auto thrown = queue_send(paths, "odd", Bytes{1}, 3);
    ASSERT_TRUE(thrown);
    EXPECT_EQ(*thrown, (Bytes{0, 0, 0}));

    zv::Result<Bytes, QueueError> late;
    EXPECT_LT(time_of([&] { late = queue_send(paths, "odd", Bytes{2}, 2, 50ms); }), 300ms);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), QueueError::TimedOut);
    auto patient = queue_send(paths, "odd", Bytes{2}, 2, 5000ms);
    ASSERT_TRUE(patient);
    EXPECT_EQ(*patient, (Bytes{9, 9}));
}

TEST_F(QueueFixture, HandlerSeesTheSendersCredentialsAndTheSocketIsForItsGroup) {
    // The folder must be reachable for the unprivileged child below.
    ::chmod(dir.path().c_str(), 0755);
    std::mutex mu;
    std::vector<PeerCredentials> peers;
    const group* daemon_group = ::getgrnam("daemon");
    QueueServerOptions o;
    if (daemon_group && ::geteuid() == 0) o.group = "daemon";
    auto s = serve(
        "who",
        [&](std::span<const std::uint8_t>, const PeerCredentials& p) {
            std::lock_guard l(mu);
            peers.push_back(p);
            return Bytes{1};
        },
        o);
    ASSERT_TRUE(s);
    struct stat st;
    ASSERT_EQ(::stat((paths.queues_dir() / "who").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    if (!o.group.empty()) {
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, daemon_group->gr_gid);
    } else {
        EXPECT_EQ(st.st_gid, ::getegid());
    }

    ASSERT_TRUE(queue_send(paths, "who", Bytes{0}, 1));
    {
        std::lock_guard l(mu);
        ASSERT_EQ(peers.size(), 1u);
        EXPECT_EQ(peers[0].pid, ::getpid());
        EXPECT_EQ(peers[0].uid, ::geteuid());
        EXPECT_EQ(peers[0].gid, ::getegid());
    }
    if (::geteuid() != 0 || o.group.empty()) GTEST_SKIP() << "needs root and a daemon group";

    // Another user: refused by the file mode outside the group, admitted inside it, and
    // named by its own credentials.
    const uid_t nobody = 65534;
    for (bool in_group : {false, true}) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            gid_t g = in_group ? daemon_group->gr_gid : gid_t(65534);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(g, g, g) != 0 ||
                ::setresuid(nobody, nobody, nobody) != 0)
                ::_exit(10);
            auto r = queue_send(paths, "who", Bytes{0}, 1);
            if (in_group) ::_exit(r && *r == Bytes{1} ? 0 : 11);
            ::_exit(!r && r.error() == QueueError::Failed ? 0 : 12);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "in_group " << in_group;
    }
    std::lock_guard l(mu);
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(peers[1].uid, nobody);
    EXPECT_EQ(peers[1].gid, daemon_group->gr_gid);
}
