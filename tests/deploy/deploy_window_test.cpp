// The Deploystatus window driven as a user sees it: its frame, a refused run with its box,
// and the progress bar of a summary run.
#include <gtest/gtest.h>
#include <QTest>

#include "deploy/deploy_window.h"
#include "deploy_fixture.h"
#include "gui/qt_clock.h"
#include "gui/qt_dialogs.h"
#include "testing/box_watcher.h"

namespace zv::deploy {
namespace {

using namespace std::chrono_literals;

QStringList items(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

TEST(DeployWindow, ToolWindowOnTopWithoutCloseButtonUntilAllowed) {
    DeployWindow w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Deploystatus"));
    const auto f = w.windowFlags();
    EXPECT_TRUE(f.testFlag(Qt::Tool));
    EXPECT_TRUE(f.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(f.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(w.progress_bar()->minimum(), 0);
    EXPECT_EQ(w.progress_bar()->maximum(), 100);
    w.allow_close();
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

class DeployWindowRun : public ::testing::Test {
  protected:
    DeployPc pc;
    DriverCalls driver = pc.driver();
    DeployWindow window;
    gui::QtDialogs dialogs{&window};
    gui::QtClock clock;
    testing::BoxWatcher boxes;
};

TEST_F(DeployWindowRun, WrongPasswordShowsTheLogThenTheErrorBox) {
    UnattendedConfig c;
    c.version = 3;
    c.drive_entries = {"Laufwerk C:"};
    c.current_password = "falsch";
    write_config(pc.config_path(), c);
    window.show();
    DeployRun run(driver, dialogs, clock, window, [] { return true; });
    EXPECT_EQ(run.start(pc.config_path(), nullptr), Outcome::access_denied);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.seen[0].caption, "Fehler");
    EXPECT_EQ(boxes.seen[0].text,
              "Unautorisierter Zugriff. Import konnte nicht durchgeführt werden.\nÜberprüfen Sie "
              "die Kennwörter!");
    EXPECT_EQ(items(window.log_list()).first(), QStringLiteral("Lade Konfiguration..."));
    EXPECT_TRUE(items(window.log_list()).contains(QStringLiteral("Laufwerk C:")));
    EXPECT_TRUE(pc.changes(pc.c).empty());
}

TEST_F(DeployWindowRun, SummaryFillsTheBarThenRestartsAndFinishes) {
    UnattendedConfig c;
    c.version = 4;
    c.drive_entries = {"Laufwerk D:"};
    c.current_password = "alt";
    c.summary = true;
    c.reboot = true;
    write_config(pc.config_path(), c);
    window.show();
    DeployOptions fast;
    fast.progress_step = 1ms;
    std::vector<int> seen_values;
    QObject::connect(window.progress_bar(), &QProgressBar::valueChanged,
                     [&](int v) { seen_values.push_back(v); });
    bool finished = false;
    DeployRun run(
        driver, dialogs, clock, window, [] { return true; }, fast);
    ASSERT_EQ(run.start(pc.config_path(),
                        [&](Outcome o) {
                            EXPECT_EQ(o, Outcome::applied);
                            finished = true;
                            window.close();
                        }),
              Outcome::applied);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 5000));
    EXPECT_EQ(window.progress_bar()->value(), 100);
    EXPECT_GE(seen_values.size(), 99u);  // it moved in steps, not in one jump
    EXPECT_EQ(pc.power.calls(),
              std::vector<platform::PowerAction>{platform::PowerAction::ForcedRestart});
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(boxes.seen.empty());
}

}  // namespace
}  // namespace zv::deploy
