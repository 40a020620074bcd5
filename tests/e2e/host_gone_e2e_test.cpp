// The volume's host (nbdkit with zorvikdv) killed with SIGKILL in the middle of a commit,
// while a program waits for the commit's end: zvctl, the Manager's commit worker and the
// service's "09" each return within 2 s with their own error, also when the host was
// started again before the wait could notice. The commit is slowed (each of its writes
// waits) so that the kill lands in it.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/dfunc.h"
#include "manager/commit_presenter.h"
#include "manager/main_presenter.h"
#include "testing/recording_power.h"
#include "testing/scripted_dialogs.h"
#include "tests/service/e2e/command_e2e_station.h"

namespace zv::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using FS = ctl::FilterState;

constexpr int kFiles = 4;
constexpr std::size_t kFileBytes = 1u << 20;
// 4 MiB to commit in transfers of 64 KiB: about 3 s, far longer than it takes to cut it.
constexpr auto kWritePause = 50ms;
constexpr auto kNoticeLimit = 2s;
const char* const kGoneText =
    ("Der Datenträger ist während der Übernahme verschwunden; sein nächster Start führt die "
     "Übernahme zu Ende oder verwirft sie");

std::string name_of(int i) { return "f" + std::to_string(i) + ".bin"; }

enum class Cut { Kill, KillAndRestart };

class HostGoneE2E : public service::cmdtest::ServiceE2E, public ::testing::WithParamInterface<Cut> {
  protected:
    void SetUp() override {
        ZV_REQUIRE_TOOLS("nbdfuse", "ntfs-3g", "fusermount3", "umount", "/dev/fuse");
        ServiceE2E::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // Files written before protection, rewritten in place while protected: the commit
        // has their clusters to copy home.
        write_files(10);
        ASSERT_TRUE(station_->call(ctl::kProtectAtNextStart).ok());
        station_->slow_commit(kWritePause);
        restart_station();
        ASSERT_EQ(station_->state(), raw(FS::Protected)) << station_->log_tail();
        write_files(20);
    }

    void write_files(std::uint32_t seed) {
        Mount m(station_->nbd_socket(), tmp_.path() / ("mount" + std::to_string(seed)));
        std::string error;
        ASSERT_TRUE(m.mount(false, &error)) << error;
        for (int i = 0; i < kFiles; ++i) {
            const auto bytes = test::pattern(kFileBytes, seed + std::uint32_t(i));
            const fs::path file = m.root() / name_of(i);
            if (!fs::exists(file)) {
                ASSERT_TRUE(test::write_file(file, bytes));
                continue;
            }
            // In place, without truncation: the data stays in the file's clusters.
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
            f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            f.close();
            ASSERT_TRUE(f) << "writing " << name_of(i);
        }
        ASSERT_TRUE(m.unmount());
    }

    // True once the volume is in the middle of its commit: past the journal's first
    // records (a few slowed writes), far from its end.
    bool committing() {
        if (!test::wait_until([&] { return station_->state() == int(raw(FS::Committing)); }, 20s))
            return false;
        std::this_thread::sleep_for(10 * kWritePause);
        return station_->state() == int(raw(FS::Committing));
    }

    // SIGKILL for the host, and for KillAndRestart a new host on the same volume; the time
    // of the kill.
    Clock::time_point cut() {
        EXPECT_EQ(::kill(station_->pid(), SIGKILL), 0);
        const auto at = Clock::now();
        if (GetParam() == Cut::KillAndRestart) {
            station_->slow_commit(0ms);
            start_volume();
        }
        return at;
    }

    std::vector<std::string> zvctl_args(std::vector<std::string> rest) const {
        std::vector<std::string> args = {ZV_ZVCTL_PATH, "--root", paths_.root.string(), "--run",
                                         paths_.run.string()};
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }
};

TEST_P(HostGoneE2E, ZvctlCommitSaysTheVolumeWentAway) {
    test::Child zvctl;
    const fs::path out = tmp_.path() / "zvctl.out";
    ASSERT_TRUE(zvctl.spawn(zvctl_args({"commit", "C:"}), out));
    ASSERT_TRUE(committing()) << station_->log_tail();
    Clock::time_point from;
    if (GetParam() == Cut::KillAndRestart) {
        // Held still until the new host serves, so its wait cannot have noticed before.
        ASSERT_EQ(::kill(zvctl.pid(), SIGSTOP), 0);
        cut();
        ASSERT_EQ(::kill(zvctl.pid(), SIGCONT), 0);
        from = Clock::now();
    } else {
        from = cut();
    }
    ASSERT_TRUE(zvctl.wait_exit(kNoticeLimit)) << test::read_text(out);
    EXPECT_LE(Clock::now() - from, kNoticeLimit);
    const int status = zvctl.stop();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_NE(test::read_text(out).find(kGoneText), std::string::npos) << test::read_text(out);

    if (GetParam() == Cut::KillAndRestart) {
        // The new start tells what it did with the cut commit.
        std::string last;
        EXPECT_EQ(test::run(zvctl_args({"lasterror", "C:"}), &last), 0) << last;
        EXPECT_NE(last.find("Übernahme wurde unterbrochen"), std::string::npos) << last;
    }
}

TEST_P(HostGoneE2E, ManagerCommitWorkerShowsTheVolumeWentAway) {
    const platform::Registry registry = platform::station_registry(paths_);
    platform::SocketVolumeControl volumes(paths_);
    platform::RecordingPower power;
    DriverCalls calls(ProgramKind::Manager,
                      station_environment(paths_, &volumes, &registry, &power));
    UsbControl usb(paths_);
    zv::testing::ScriptedDialogs dialogs;
    manager::ManagerEnv env{calls,
                            registry,
                            usb,
                            dialogs,
                            paths_,
                            [](platform::SystemAction) {},
                            [](std::string_view, std::string_view) { return false; },
                            [](std::function<void()> f) { f(); },
                            [](std::chrono::milliseconds) {}};
    manager::MainPresenter main(env);
    manager::CommitPresenter commit(env, main);
    commit.final_wait = 0ms;

    commit.show();
    commit.yes();
    ASSERT_TRUE(committing()) << station_->log_tail();
    const auto from = cut();
    EXPECT_TRUE(test::wait_until([&] { return !commit.running(); }, kNoticeLimit));
    EXPECT_LE(Clock::now() - from, kNoticeLimit + 100ms);
    commit.join();
    EXPECT_NE(commit.status().find("Laufwerk C: ist während der Übernahme verschwunden."),
              std::string::npos)
        << commit.status();
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().icon, gui::Icon::error);
    EXPECT_FALSE(commit.progress_visible());
}

TEST_P(HostGoneE2E, ServiceCommitAnswersTheConsole) {
    send("09");
    ASSERT_TRUE(committing()) << station_->log_tail();
    const auto from = cut();
    // After a restart the answer may already wait for us: a moment is enough to read it.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(kNoticeLimit - (Clock::now() - from));
    const auto s = answer(int(std::max<std::int64_t>(200, left.count())));
    ASSERT_TRUE(s) << log_text();
    EXPECT_EQ(service::cmdtest::text(s->message), "Fehler: Änderungen wurden nicht übernommen.");
    EXPECT_TRUE(logged("the volume went away during the commit")) << log_text();
}

INSTANTIATE_TEST_SUITE_P(Cuts, HostGoneE2E, ::testing::Values(Cut::Kill, Cut::KillAndRestart),
                         [](const ::testing::TestParamInfo<Cut>& i) {
                             return i.param == Cut::Kill ? "Kill" : "KillAndRestart";
                         });

}  // namespace
}  // namespace zv::e2e
