// The deploy run in its window (offscreen) against two real zorvikdv volumes.
#include <gtest/gtest.h>
#include <QTest>

#include "deploy/deploy_window.h"
#include "gui/qt_clock.h"
#include "gui/qt_dialogs.h"
#include "platform/control_client.h"
#include "station_pc.h"
#include "testing/box_watcher.h"
#include "testing/recording_power.h"

namespace zv::deploy {
namespace {

using namespace std::chrono_literals;

class DeployWindowE2E : public StationPc {
  protected:
    Outcome run(const UnattendedConfig& c, bool* finished) {
        const auto file = write(c);
        volumes = std::make_unique<platform::SocketVolumeControl>(paths());
        driver = std::make_unique<DriverCalls>(
            ProgramKind::DeployTool, station_environment(paths(), volumes.get(), nullptr, &power));
        window.show();
        DeployOptions fast;
        fast.progress_step = 1ms;
        deploy = std::make_unique<DeployRun>(
            *driver, dialogs, clock, window, [] { return true; }, fast);
        return deploy->start(file, [this, finished](Outcome) {
            *finished = true;
            window.close();
        });
    }

    std::unique_ptr<platform::SocketVolumeControl> volumes;
    platform::RecordingPower power;
    std::unique_ptr<DriverCalls> driver;
    DeployWindow window;
    gui::QtDialogs dialogs{&window};
    gui::QtClock clock;
    testing::BoxWatcher boxes;
    std::unique_ptr<DeployRun> deploy;
};

TEST_F(DeployWindowE2E, WrongCurrentPasswordChangesNothing) {
    bool finished = false;
    EXPECT_EQ(run(two_drives("falsch"), &finished), Outcome::access_denied);
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_EQ(boxes.texts()[0],
              "Unautorisierter Zugriff. Import konnte nicht durchgeführt werden.\nÜberprüfen Sie "
              "die Kennwörter!");
    EXPECT_EQ(stored_digest(), digest_bytes(kOldPassword));
    for (auto* s : {&c(), &d()}) EXPECT_EQ(selection(*s), ctl::drive_selection::kUnconfigured);
    EXPECT_TRUE(power.calls().empty());
}

TEST_F(DeployWindowE2E, SummaryRunAppliesThenRestarts) {
    UnattendedConfig cfg = two_drives();
    cfg.summary = true;
    bool finished = false;
    ASSERT_EQ(run(cfg, &finished), Outcome::applied);
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
    EXPECT_EQ(window.progress_bar()->value(), 100);
    EXPECT_EQ(window.log_list()->count(), 9);
    EXPECT_EQ(stored_digest(), digest_bytes("Sch\xF6n-neu"));
    for (auto* s : {&c(), &d()}) {
        EXPECT_EQ(selection(*s), ctl::drive_selection::kProtected);
        EXPECT_EQ(mode(*s), raw(ctl::ProtectionMode::Off));
    }
    EXPECT_EQ(power.calls(),
              std::vector<platform::PowerAction>{platform::PowerAction::ForcedRestart});
    EXPECT_TRUE(boxes.seen.empty());
}

}  // namespace
}  // namespace zv::deploy
