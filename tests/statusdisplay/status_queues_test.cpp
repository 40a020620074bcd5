// The status display's queues on real sockets: records and notices reach the presenter
// on the window thread (here: the test's own), bad messages and strangers are ignored;
// and the real station link: the process list, "zvk" to "srvq3", the Manager's folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <fstream>
#include <mutex>

#include "base/text.h"
#include "statusdisplay/status_queues.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"

namespace zv::statusdisplay {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class NoStation : public StationLink {
  public:
    bool service_running() override { return false; }
    void request_status() override {}
    bool start_program(const std::filesystem::path&, const std::filesystem::path&) override {
        return false;
    }
};

// Calls posted by the queue threads, run when the test drains them.
class PostedCalls {
  public:
    Post post() {
        return [this](std::function<void()> f) {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(f));
        };
    }
    std::size_t drain() {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard lock(mutex_);
            calls.swap(calls_);
        }
        for (auto& f : calls) f();
        return calls.size();
    }

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
};

class StatusQueuesTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    bool send(const char* queue, const Bytes& bytes) {
        return platform::queue_send(paths, queue, bytes).has_value();
    }

    test::TempDir dir;
    platform::StationPaths paths{dir.path(), dir.path() / "run"};
    platform::Registry registry{dir.path() / "registry.db"};
    NoStation station;
    testing::ManualClock clock;
    StatusPresenter presenter{registry, station, clock};
    PostedCalls posted;
    std::vector<std::string> log;
};

TEST_F(StatusQueuesTest, RecordAndNoticesReachThePresenterOnlyThroughPost) {
    StatusQueues queues(
        paths, presenter, posted.post(), [&](const std::string& l) { log.push_back(l); },
        ::getuid());
    ASSERT_TRUE(queues.serving());
    presenter.start();

    TrayStatusRecord r;
    r.driver_version = utf8_to_ansi("4.0 für Räume");  // the service writes ANSI
    r.overall_status = "Aktiviert";
    r.drive_slots[0] = "C: Aktiviert";
    r.drive_count = 1;
    const auto bytes = r.encode();
    ASSERT_TRUE(send(kTrayStatusQueue, Bytes(bytes.begin(), bytes.end())));
    EXPECT_FALSE(presenter.record_arrived());  // nothing runs off the window thread
    EXPECT_EQ(posted.drain(), 1u);
    EXPECT_TRUE(presenter.record_arrived());
    EXPECT_EQ(presenter.driver_version(), "4.0 für Räume");
    EXPECT_EQ(presenter.tray().image, TrayImage::ProtectionOn);

    ASSERT_TRUE(send(kTrayNoticeQueue, platform::queue_text("commit")));
    posted.drain();
    EXPECT_EQ(presenter.tray().image, TrayImage::Committing);
    ASSERT_TRUE(send(kTrayNoticeQueue, platform::queue_text("zvoff")));
    posted.drain();
    EXPECT_EQ(presenter.tray().image, TrayImage::ProtectionOff);
    EXPECT_EQ(presenter.tray().hint, "Schutz ist deaktiviert");
    EXPECT_TRUE(log.empty());
}

TEST_F(StatusQueuesTest, ShortRecordIsDroppedAndLogged) {
    StatusQueues queues(
        paths, presenter, posted.post(), [&](const std::string& l) { log.push_back(l); },
        ::getuid());
    ASSERT_TRUE(send(kTrayStatusQueue, Bytes(TrayStatusRecord::kSize - 1, 0)));
    ASSERT_TRUE(send(kTrayStatusQueue, Bytes{}));
    EXPECT_EQ(posted.drain(), 0u);
    EXPECT_FALSE(presenter.record_arrived());
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "status record of 7951 bytes ignored");
}

TEST(StatusMessages, NoticeIsTheTextUpToItsZero) {
    const struct {
        Bytes message;
        const char* text;
    } cases[] = {
        {platform::queue_text("commit"), "commit"},
        {Bytes{'z', 'v', 'o', 'f', 'f'}, "zvoff"},    // no zero: all of it
        {Bytes{'z', 'v', 'o', 'n', 0, 'x'}, "zvon"},  // after the zero: ignored
        {Bytes{'c', 0, 'o', 0, 'm', 0}, "c"},         // UTF-16 is not what we read
        {Bytes{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(read_notice_message(c.message), c.text);
}

TEST(StatusMessages, TrustedSendersAreRootAndOurOwnUser) {
    const struct {
        uid_t uid;
        bool trusted;
    } cases[] = {{0, true}, {1000, true}, {1001, false}, {65534, false}};
    for (const auto& c : cases)
        EXPECT_EQ(trusted_sender({.pid = 1, .uid = c.uid, .gid = 100}, 1000), c.trusted) << c.uid;
}

TEST_F(StatusQueuesTest, RequestStatusSendsZvkToTheService) {
    std::mutex m;
    std::vector<Bytes> got;
    auto server = platform::QueueServer::create(
        paths, kTrayRequestQueue,
        [&](std::span<const std::uint8_t> msg, const platform::PeerCredentials&) {
            std::lock_guard lock(m);
            got.emplace_back(msg.begin(), msg.end());
            return Bytes{};
        });
    ASSERT_TRUE(server);
    RealStationLink link(paths);
    link.request_status();
    std::lock_guard lock(m);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Bytes{'z', 'v', 'k', 0}));
}

TEST_F(StatusQueuesTest, RequestStatusWithoutServiceReturnsAtOnce) {
    RealStationLink link(paths);
    const auto t0 = std::chrono::steady_clock::now();
    link.request_status();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
}

TEST_F(StatusQueuesTest, ServiceIsFoundByItsProgramName) {
    RealStationLink link(paths);
    const auto sleeper = test::find_program("sleep");
    ASSERT_TRUE(sleeper);
    const auto fake = dir.path() / "nltzvsrv";
    std::filesystem::copy_file(*sleeper, fake);
    const bool before = link.service_running();
    test::Child service;
    ASSERT_TRUE(service.spawn({fake.string(), "30"}, dir.path() / "sleep.log"));
    EXPECT_TRUE(test::wait_until([&] { return link.service_running(); }, 2s));
    service.stop();
    // Another test's service may run on this machine; only when none did before may we
    // check that none is found now.
    if (!before) {
        EXPECT_FALSE(link.service_running());
    }
}

TEST_F(StatusQueuesTest, ManagerStartsInItsOwnFolderAndAMissingOneFailsQuietly) {
    std::vector<std::string> log;
    RealStationLink link(paths, [&](const std::string& l) { log.push_back(l); });
    const auto folder = dir.path() / "install";
    std::filesystem::create_directories(folder);
    const auto program = folder / "zvkm";
    ASSERT_TRUE(test::write_text(program, "#!/bin/sh\npwd > started\n"));
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    EXPECT_TRUE(link.start_program(program, folder));
    ASSERT_TRUE(test::wait_until([&] { return !test::read_text(folder / "started").empty(); }, 3s));
    EXPECT_EQ(test::read_text(folder / "started"), folder.string() + "\n");

    EXPECT_FALSE(link.start_program(folder / "missing", folder));
    ASSERT_EQ(log.size(), 1u);
}

}  // namespace
}  // namespace zv::statusdisplay
