// The service's queues over the real transport: the process queues are served, a tray
// request reaches "statq2" served by the test, and a real process running as nobody is
// refused by the handler (not only by the socket's mode).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/local_queues.h"
#include "service/queue_handlers.h"
#include "service_station.h"
#include "testing/process.h"

namespace zv::service {
namespace {

using namespace std::chrono_literals;
using test_support::ServiceStation;
using Bytes = std::vector<std::uint8_t>;

class QueueTransport : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx().send_queue = [this](std::string_view queue, std::span<const std::uint8_t> m) {
            (void)platform::queue_send(station.paths, queue, m);
        };
        queues = std::make_unique<ServiceQueues>(ctx(), station_queue_ask(station.paths),
                                                 local_admin_check(ctx().admin_group));
        platform::QueueServerOptions options;
        options.group = ctx().admin_group;
        ASSERT_TRUE(queues->open_process_queues(options));
    }
    void TearDown() override {
        if (queues) queues->stop_all();
    }
    ServiceContext& ctx() { return *station.ctx; }

    ServiceStation station;
    std::unique_ptr<ServiceQueues> queues;
};

TEST_F(QueueTransport, ProcessQueuesServedAndTrayRequestReachesTheDisplay) {
    for (const char* name : {"zvkmsg", "zvkconf", "zvkgetset", "srvq1", "srvq2", "srvq3"}) {
        struct stat st {};
        ASSERT_EQ(::stat(station.paths.queue(name)->c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISSOCK(st.st_mode)) << name;
        EXPECT_EQ(st.st_mode & 0777, 0660u) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(*station.paths.queue("zvtaskq1")));

    std::mutex mutex;
    std::vector<Bytes> shown;
    auto display = platform::QueueServer::create(
        station.paths, "statq2",
        [&](std::span<const std::uint8_t> m, const platform::PeerCredentials&) {
            std::lock_guard lock(mutex);
            shown.emplace_back(m.begin(), m.end());
            return Bytes{};
        });
    ASSERT_TRUE(display);
    ASSERT_TRUE(platform::queue_send(station.paths, "srvq3", platform::queue_text("zvk")));
    // The sender waits for the handler, which waits for the display: the record is there.
    std::lock_guard lock(mutex);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].size(), 7952u);

    // A query answered by the receiver with a non-zero byte gives the sender 1.
    auto zvkset = platform::QueueServer::create(
        station.paths, "zvkset",
        [](std::span<const std::uint8_t> m, const platform::PeerCredentials&) {
            return Bytes{static_cast<std::uint8_t>(m.size() == 1025 ? 5 : 0)};
        });
    ASSERT_TRUE(zvkset);
    const auto query = StatusQueryRecord{"lws", "C:"}.encode();
    EXPECT_EQ(platform::queue_send(station.paths, "zvkgetset", query, 1).value_or(Bytes{}),
              Bytes{1});
    EXPECT_EQ(platform::queue_send(station.paths, "srvq1", query, 1).value_or(Bytes{}), Bytes{0});
    (*display)->stop();
    (*zvkset)->stop();
}

// A process that setuid()s to nobody before sending "00": the socket is opened to everyone
// for the test, so the refusal seen is the handler's own peer check.
TEST_F(QueueTransport, RealUnprivilegedSenderRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to change user";
    ASSERT_EQ(::chmod(station.paths.queue("srvq2")->c_str(), 0666), 0);
    ASSERT_EQ(::chmod(station.paths.run.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(station.paths.queues_dir().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(station.dir.path().c_str(), 0755), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const auto sent = platform::queue_send(station.paths, "srvq2", platform::queue_text("00"));
        ::_exit(sent ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child could not send";
    EXPECT_TRUE(station.power.calls().empty());
    EXPECT_TRUE(ServiceStation::requests(station.c, ctl::kUnprotect).empty());
    EXPECT_TRUE(station.log_lines.contains("no local administrator (uid 65534"));

    // Root, through the same socket, is obeyed.
    ASSERT_TRUE(platform::queue_send(station.paths, "srvq2", platform::queue_text("00")));
    EXPECT_EQ(station.power.calls(), std::vector{platform::PowerAction::ForcedRestart});
    EXPECT_EQ(ServiceStation::requests(station.c, ctl::kUnprotect).size(), 1u);
}

}  // namespace
}  // namespace zv::service
