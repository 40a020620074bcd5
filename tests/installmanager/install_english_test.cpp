// The install manager's window under the English catalog: every panel, menu and the tree.
#include <gtest/gtest.h>
#include <QApplication>

#include "gui/qt_dialogs.h"
#include "install_fixture.h"
#include "installmanager/install_window.h"
#include "testing/untranslated.h"

namespace zv::installmanager {
namespace {

TEST(EnglishInstallManager, WindowShowsNoGermanText) {
    testing::EnglishCatalog english;  // before the window: its texts are set when built
    ASSERT_TRUE(english.loaded());
    InstallPc pc;
    DriverCalls driver = pc.driver();
    gui::QtDialogs dialogs;
    InstallEnvironment env = pc.environment(driver);
    env.dialogs = &dialogs;
    InstallPresenter presenter{env};
    InstallWindow window{presenter};
    window.show();
    QApplication::processEvents();
    // The panels sit in one stack, hidden ones included: one walk sees them all.
    const auto left = testing::german_texts(window);
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    EXPECT_NE(window.tree()->topLevelItem(0)->text(0),
              QStringLiteral("Konfiguration für den zorvik"));
}

}  // namespace
}  // namespace zv::installmanager
