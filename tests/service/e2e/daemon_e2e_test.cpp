// nltzvsrv as a real process in a network namespace of the test's own: readiness over
// NOTIFY_SOCKET, the start steps on a temporary root, the queues, SIGPWR, the stop notice
// after a console's "sendconf", the log file switched on and off, and a port that is taken.
// The power and system actions of the station are a recording script: nothing reaches the
// machine.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

#include "common/queue_records.h"
#include "common/records.h"
#include "control/ufunc.h"
#include "platform/local_queues.h"
#include "platform/unique_fd.h"
#include "service/debug_log.h"
#include "stores/registry.h"
#include "testing/fake_volume.h"
#include "testing/files.h"
#include "testing/netns.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace zv::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using platform::UniqueFd;

const char* const kSessionManager = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// A socket bound to 127.0.0.1:port, or to every address of the test's namespace (then
// without SO_REUSEADDR, so nobody else gets the port).
UniqueFd bound_inet(int type, std::uint16_t port, bool any_address = false) {
    UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    const int one = 1;
    if (!any_address) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(any_address ? INADDR_ANY : INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return UniqueFd();
    if (type == SOCK_STREAM && ::listen(fd.get(), 8) != 0) return UniqueFd();
    return fd;
}

bool readable(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}

// The next datagram, or nullopt after the timeout.
std::optional<Bytes> receive(int fd, std::chrono::milliseconds timeout) {
    if (!readable(fd, timeout)) return std::nullopt;
    Bytes b(65536);
    const auto n = ::recv(fd, b.data(), b.size(), 0);
    if (n < 0) return std::nullopt;
    b.resize(static_cast<std::size_t>(n));
    return b;
}

std::string as_text(const std::optional<Bytes>& b) {
    return b ? std::string(b->begin(), b->end()) : std::string("<nothing>");
}

class ServiceDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
        const auto error = test::enter_private_network();
        ASSERT_EQ(error, "");
        ASSERT_FALSE(dir.path().empty());
        root = dir.path();
        install = root / "install";
        windows = root / "windows";
        fs::create_directories(install);
        fs::create_directories(windows);
        // Whatever the service would do to the machine goes to a file instead.
        const fs::path script = root / "record.sh";
        ASSERT_TRUE(test::write_text(
            script, "#!/bin/sh\necho \"$@\" >> " + (root / "done.out").string() + "\n"));
        fs::permissions(script, fs::perms::owner_all);
        std::string power, actions;
        for (const char* key : {"restart", "poweroff", "forced_restart", "forced_poweroff"})
            power += std::string(key) + " = " + script.string() + " " + key + "\n";
        for (const char* key :
             {"disable_updates", "enable_updates", "boot_status_policy", "start_companion"})
            actions += std::string(key) + " = " + script.string() + " " + key + "\n";
        ASSERT_TRUE(test::write_text(root / "power.conf", power));
        ASSERT_TRUE(test::write_text(root / "actions.conf", actions));
        ASSERT_TRUE(registry.write_string(platform::Hive::LocalMachine, kProductKey, "Path",
                                          install.string()));

        volume = std::make_unique<test::FakeVolume>();
        {
            auto lock = volume->lock();
            volume->data().mode = raw(ctl::ProtectionMode::Off);
        }
        ASSERT_TRUE(volume->serve(*paths.volume_socket('C')));

        notify = UniqueFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string notify_path = (root / "notify").string();
        std::strncpy(a.sun_path, notify_path.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(::bind(notify.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        env = {"NOTIFY_SOCKET=" + notify_path};
    }

    void TearDown() override {
        service.stop();
        if (volume) volume->stop();
    }

    bool start() {
        return service.spawn({ZV_NLTZVSRV_PATH, "--root", root.string()}, root / "service.log",
                             env);
    }
    std::string service_log() {
        return fs::exists(root / "service.log") ? test::read_text(root / "service.log") : "";
    }

    test::TempDir dir;
    fs::path root, install, windows;
    platform::StationPaths paths{dir.path(), dir.path() / "run"};
    platform::Registry registry{dir.path() / "registry.db"};
    std::unique_ptr<test::FakeVolume> volume;
    UniqueFd notify;
    std::vector<std::string> env;
    test::Child service;
};

TEST_F(ServiceDaemon, RunsServesQueuesAndStopsWithANotice) {
    const fs::path log_file = install / kDebugLogFile;
    std::ofstream(log_file).close();
    ASSERT_TRUE(test::write_text(windows / "bootstat.dat", "boot 1"));
    ASSERT_TRUE(start());
    EXPECT_EQ(as_text(receive(notify.get(), 30s)), "READY=1") << service_log();

    // The start steps: boot status file, BootExecute for mode Off, the log file.
    EXPECT_EQ(test::read_text(windows / "bootstat.da_"), "boot 1");
    EXPECT_EQ(
        registry.read_multi_string(platform::Hive::LocalMachine, kSessionManager, "BootExecute")
            .value_or(std::vector<std::string>{}),
        (std::vector<std::string>{"zvppboot", "autocheck autochk *"}));
    EXPECT_NE(test::read_text(log_file).find("INFO  Service running\r\n"), std::string::npos);
    for (const char* q : {"zvkmsg", "zvkconf", "zvkgetset", "srvq1", "srvq2", "srvq3", "zvtaskq1"})
        EXPECT_TRUE(fs::exists(*paths.queue(q))) << q;

    // The status display's request: one tray status record on "statq2".
    std::mutex mutex;
    std::vector<Bytes> shown;
    auto display = platform::QueueServer::create(
        paths, kTrayStatusQueue,
        [&](std::span<const std::uint8_t> m, const platform::PeerCredentials&) {
            std::lock_guard lock(mutex);
            shown.emplace_back(m.begin(), m.end());
            return Bytes{};
        });
    ASSERT_TRUE(display);
    ASSERT_TRUE(platform::queue_send(paths, kTrayRequestQueue, platform::queue_text("zvk")));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(shown.size(), 1u);
        const auto tray = TrayStatusRecord::decode(shown[0]);
        EXPECT_EQ(tray->overall_status, "Aktiviert");
        EXPECT_EQ(tray->drive_slots[0], "C: Aktiviert");
        EXPECT_EQ(tray->drive_count, 1);
    }

    // SIGPWR: the boot status file only, and the service runs on.
    ASSERT_TRUE(test::write_text(windows / "bootstat.dat", "boot 2"));
    ASSERT_EQ(::kill(service.pid(), SIGPWR), 0);
    EXPECT_TRUE(test::wait_until([&] { return !fs::exists(windows / "bootstat.dat"); }, 10s));
    EXPECT_EQ(test::read_text(windows / "bootstat.da_"), "boot 2");
    EXPECT_TRUE(service.alive());

    // A console polls once, so the service knows where to send its stop notice.
    UniqueFd answers = bound_inet(SOCK_STREAM, kConsolePort);
    UniqueFd notices = bound_inet(SOCK_DGRAM, kConsolePort);
    ASSERT_TRUE(answers && notices);
    TCmdRecord poll;
    poll.reply_address = "127.0.0.1";
    poll.session_id = 4711;
    poll.command = "sendconf";
    const auto datagram = encode_enciphered(poll, kCmdRecordKey);
    UniqueFd console = bound_inet(SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kCommandPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::sendto(console.get(), datagram.data(), datagram.size(), 0,
                       reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(datagram.size()));
    ASSERT_TRUE(readable(answers.get(), 10s)) << "no answer to sendconf\n" << service_log();
    UniqueFd answer(::accept4(answers.get(), nullptr, nullptr, SOCK_CLOEXEC));
    EXPECT_TRUE(answer);

    // The log is switched off by deleting its file; the service never makes it again.
    fs::remove(log_file);
    ASSERT_EQ(::kill(service.pid(), SIGTERM), 0);
    ASSERT_TRUE(service.wait_exit(30s)) << service_log();
    const int status = service.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << service_log();

    const auto notice = receive(notices.get(), 5s);
    ASSERT_TRUE(notice);
    ASSERT_EQ(notice->size(), TStatusRecord::kSize);
    const auto record = decode_enciphered<TStatusRecord>(
        std::span<const std::uint8_t, TStatusRecord::kSize>(notice->data(), TStatusRecord::kSize),
        kStatusRecordKey);
    EXPECT_EQ(record.protection_state, TStatusRecord::kGoingDown);
    EXPECT_EQ(record.session_id, 4711u);
    EXPECT_EQ(as_text(receive(notify.get(), 5s)), "STOPPING=1");
    EXPECT_FALSE(fs::exists(log_file));
    // Stop steps went to stderr all the same; no queue socket is left behind.
    EXPECT_NE(service_log().find("INFO  Service stopped"), std::string::npos) << service_log();
    EXPECT_FALSE(fs::exists(*paths.queue("srvq3")));
    (*display)->stop();
}

TEST_F(ServiceDaemon, TakenPortIsAnErrorAndExitCodeOne) {
    UniqueFd taken = bound_inet(SOCK_DGRAM, kCommandLinePort, true);
    ASSERT_TRUE(taken);
    ASSERT_TRUE(start());
    ASSERT_TRUE(service.wait_exit(30s)) << service_log();
    const int status = service.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << service_log();
    EXPECT_NE(service_log().find("ERROR Listeners not opened"), std::string::npos) << service_log();
    EXPECT_FALSE(receive(notify.get(), 100ms)) << "READY sent by a service that cannot listen";
    EXPECT_FALSE(fs::exists(*paths.queue("srvq3")));
}

}  // namespace
}  // namespace zv::service
