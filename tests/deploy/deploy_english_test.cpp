// The Deploystatus window under the English catalog, after a run refused for its password:
// the log lines the run wrote and the box it showed.
#include <gtest/gtest.h>
#include <QTest>

#include "deploy/deploy_window.h"
#include "deploy_fixture.h"
#include "gui/qt_clock.h"
#include "gui/qt_dialogs.h"
#include "testing/box_watcher.h"
#include "testing/untranslated.h"

namespace zv::deploy {
namespace {

TEST(EnglishDeploy, RunLogAndBoxShowNoGermanText) {
    testing::EnglishCatalog english;
    ASSERT_TRUE(english.loaded());
    DeployPc pc;
    DriverCalls driver = pc.driver();
    DeployWindow window;
    gui::QtDialogs dialogs{&window};
    gui::QtClock clock;
    testing::BoxWatcher boxes;
    UnattendedConfig c;
    c.version = 3;
    c.drive_entries = {"Laufwerk C:"};
    c.current_password = "falsch";
    write_config(pc.config_path(), c);
    window.show();
    DeployRun run(driver, dialogs, clock, window, [] { return true; });
    EXPECT_EQ(run.start(pc.config_path(), nullptr), Outcome::access_denied);
    const auto left = testing::german_texts(window);
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    ASSERT_EQ(boxes.seen.size(), 1u);
    for (const auto& t : {boxes.seen[0].caption, boxes.seen[0].text})
        EXPECT_EQ(QCoreApplication::translate(gui::kCatalogContext, t.c_str()),
                  QString::fromStdString(t))
            << t;
    EXPECT_NE(window.log_list()->item(0)->text(), QStringLiteral("Lade Konfiguration..."));
}

}  // namespace
}  // namespace zv::deploy
