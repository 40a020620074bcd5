// The Manager's presenters against a real station: nbdkit with the zorvikdv plugin over an
// mkntfs image, the real nltzvsrv, and a status-display queue of the test's own. Sign-in,
// quick protection and a restart, a quick commit of files written through ntfs-3g that
// survive the next restart, a deactivation for two restarts, and a job saved in the job editor
// that the running service reloads.
#include <gtest/gtest.h>

#include <mutex>

#include "common/queue_records.h"
#include "control/ufunc.h"
#include "manager/commit_presenter.h"
#include "manager/deactivate_presenter.h"
#include "manager/job_editor_presenter.h"
#include "manager/main_presenter.h"
#include "manager/signin_presenter.h"
#include "platform/local_queues.h"
#include "service/job_store.h"
#include "testing/recording_power.h"
#include "testing/scripted_dialogs.h"
#include "tests/service/e2e/command_e2e_station.h"

namespace zv::manager {
namespace {

using FS = ctl::FilterState;
using gui::Answer;

class ManagerE2E : public service::cmdtest::ServiceE2E {
  protected:
    void SetUp() override {
        ServiceE2E::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        registry_ = std::make_unique<platform::Registry>(platform::station_registry(paths_));
        volumes_ = std::make_unique<platform::SocketVolumeControl>(paths_);
        calls_ = std::make_unique<DriverCalls>(
            ProgramKind::Manager,
            station_environment(paths_, volumes_.get(), registry_.get(), &power_));
        usb_ = std::make_unique<UsbControl>(paths_);
        env_ = std::make_unique<ManagerEnv>(
            ManagerEnv{*calls_, *registry_, *usb_, dialogs_, paths_, [](platform::SystemAction) {},
                       [this](std::string_view q, std::string_view t) {
                           return send_queue_text(paths_, q, t);
                       },
                       [](std::function<void()> f) { f(); }, [](std::chrono::milliseconds) {}});
        // The status display's queue: what the commit tells it, in order.
        auto server = platform::QueueServer::create(
            paths_, kTrayNoticeQueue,
            [this](std::span<const std::uint8_t> m, const platform::PeerCredentials&) {
                std::lock_guard g(mu_);
                notices_.emplace_back(reinterpret_cast<const char*>(m.data()),
                                      strnlen(reinterpret_cast<const char*>(m.data()), m.size()));
                return std::vector<std::uint8_t>{};
            });
        ASSERT_TRUE(server);
        notice_queue_ = std::move(*server);
    }
    void TearDown() override {
        if (notice_queue_) notice_queue_->stop();
    }
    std::vector<std::string> notices() {
        std::lock_guard g(mu_);
        return notices_;
    }

    std::unique_ptr<platform::Registry> registry_;
    std::unique_ptr<platform::SocketVolumeControl> volumes_;
    platform::RecordingPower power_;
    std::unique_ptr<DriverCalls> calls_;
    std::unique_ptr<UsbControl> usb_;
    zv::testing::ScriptedDialogs dialogs_;
    std::unique_ptr<ManagerEnv> env_;
    std::unique_ptr<platform::QueueServer> notice_queue_;
    std::mutex mu_;
    std::vector<std::string> notices_;
};

TEST_F(ManagerE2E, SignInProtectCommitAndDeactivateForTwoRestarts) {
    ZV_REQUIRE_TOOLS("nbdfuse", "ntfs-3g", "fusermount3", "umount", "/dev/fuse");
    MainPresenter main(*env_);
    SignInPresenter signin(*env_, main);
    CommitPresenter commit(*env_, main);
    DeactivatePresenter deactivate(*env_, main);
    commit.final_wait = std::chrono::milliseconds(0);
    commit.deactivate_now = [&] { deactivate_now(*calls_); };
    commit.on_committed = [&] { signin.after_commit(); };
    signin.open_commit = [&] {
        commit.show();
        commit.yes();
        commit.join();
    };
    int shown = 0;
    signin.show_main = [&] { ++shown; };

    // First start: C: is unconfigured; the Manager configures it, protection not yet.
    ASSERT_TRUE(main.start_checks(true, "root"));
    dialogs_.answer(Answer::yes);
    dialogs_.answer(Answer::no);
    main.create();
    main.ensure_default_password();
    signin.create();
    ASSERT_EQ(calls_->DriveGetSelection("C:"), ctl::drive_selection::kProtected);
    EXPECT_TRUE(signin.can_activate());

    // Sign-in: the default password is the only way in.
    signin.sign_in("falsch");
    EXPECT_EQ(shown, 0);
    signin.sign_in("kilp");
    EXPECT_EQ(shown, 1);

    // Quick protection, then the restart.
    dialogs_.answer(Answer::no);
    EXPECT_TRUE(signin.quick_activate("kilp").cleared);
    EXPECT_EQ(main.view().status_label, "Schutz wird nach dem nächsten Neustart aktiviert");
    restart_station();
    ASSERT_EQ(station_->state(), raw(FS::Protected)) << station_->log_tail();

    // Written while protected, then the quick commit.
    const auto kept = zv::test::pattern(1u << 20, 3);
    {
        e2e::Mount mount(station_->nbd_socket(), tmp_.path() / "mount");
        std::string error;
        ASSERT_TRUE(mount.mount(false, &error)) << error;
        ASSERT_TRUE(zv::test::write_file(mount.root() / "behalten.bin", kept));
        ASSERT_TRUE(zv::test::write_text(mount.root() / "notiz.txt", "bleibt\n"));
        ASSERT_TRUE(mount.unmount());
    }
    signin.create();
    ASSERT_TRUE(signin.can_commit());
    signin.quick_commit("kilp");
    EXPECT_EQ(commit.status(), "Änderungen wurden vollständig übernommen.");
    EXPECT_EQ(notices(), (std::vector<std::string>{"commit", "zvoff"}));
    EXPECT_EQ(station_->state(), raw(FS::Passthrough));
    EXPECT_EQ(main.view().status_label, "Das System ist ungeschützt bis zum nächsten Neustart!");
    EXPECT_TRUE(signin.can_activate());

    // "Ja" kept the protection for the next start; the files are on the volume.
    restart_station();
    ASSERT_EQ(station_->state(), raw(FS::Protected)) << station_->log_tail();
    {
        e2e::Mount mount(station_->nbd_socket(), tmp_.path() / "mount");
        std::string error;
        ASSERT_TRUE(mount.mount(true, &error)) << error;
        EXPECT_EQ(zv::test::read_file(mount.root() / "behalten.bin"), kept);
        EXPECT_EQ(zv::test::read_text(mount.root() / "notiz.txt"), "bleibt\n");
    }

    // Off for two restarts: two unprotected starts, protected again at the third.
    deactivate.show(true);
    deactivate.choose(DeactivateOption::Restarts);
    deactivate.set_count(2);
    dialogs_.answer(Answer::no);
    ASSERT_TRUE(deactivate.execute());
    EXPECT_EQ(main.view().status_label,
              "Schutz wird nach dem Neustart für 2 Neustart(s) deaktiviert");
    for (int start = 1; start <= 3; ++start) {
        restart_station();
        EXPECT_EQ(station_->state(), raw(start < 3 ? FS::Passthrough : FS::Protected))
            << "start " << start << "\n"
            << station_->log_tail();
    }
    main.view_status();
    EXPECT_EQ(main.view().status_label, "Das System ist geschützt.");
    EXPECT_TRUE(power_.calls().empty());
}

TEST_F(ManagerE2E, AJobSavedInTheEditorReloadsInTheService) {
    zv::testing::ScriptedFileDialogs files;
    zv::testing::ManualClock clock(std::chrono::system_clock::now());
    JobEditorDeps deps;
    deps.registry = registry_.get();
    deps.paths = paths_;
    deps.dialogs = &dialogs_;
    deps.files = &files;
    deps.clock = &clock;
    deps.file_exists = [](const std::string&) { return true; };
    deps.current_account = [] { return std::string(); };
    JobEditorPresenter editor(deps);

    // The job queue is served from the end of the service's start.
    ASSERT_TRUE(logged("Service running", std::chrono::seconds(10))) << log_text();
    editor.open();
    editor.new_job();
    editor.set_name("Nachtpflege");
    ASSERT_TRUE(editor.save()) << (dialogs_.shown.empty() ? "" : dialogs_.shown.back().text);
    // Closing after a saved change: "now" has the service reload the jobs at once.
    dialogs_.answer(Answer::yes);
    editor.close();
    ASSERT_EQ(dialogs_.shown.size(), 1u) << dialogs_.shown.back().text;  // the question only
    EXPECT_TRUE(logged("Queue: reload the jobs")) << log_text();
    EXPECT_TRUE(logged("ReloadJobs")) << log_text();
    EXPECT_TRUE(logged("LoadJobs successfull")) << log_text();
    // What the service loaded is what the editor stored.
    const auto stored =
        registry_->read_binary(platform::Hive::LocalMachine, kSettingsKey, kJobsValue);
    ASSERT_TRUE(stored);
    const auto jobs = decode_stored_job_list(*stored);
    ASSERT_TRUE(jobs);
    ASSERT_EQ(jobs->size(), 1u);
    EXPECT_EQ((*jobs)[0].name, "Nachtpflege");
}

}  // namespace
}  // namespace zv::manager
