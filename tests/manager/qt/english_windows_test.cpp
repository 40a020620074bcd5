// The Manager's windows under the English catalog: no German source text left on them.
#include <gtest/gtest.h>
#include <QApplication>

#include "manager/qt/manager_windows.h"
#include "testing/untranslated.h"
#include "tests/manager/manager_fixture.h"

namespace zv::manager {
namespace {

namespace sel = ctl::drive_selection;
using FS = ctl::FilterState;

class EnglishManager : public test::ManagerFixture {
  protected:
    testing::EnglishCatalog english;  // before the windows: their texts are set when built
    MainPresenter main{env};
    SignInPresenter signin{env, main};
};

TEST_F(EnglishManager, MainAndSignInWindowsShowNoGermanText) {
    ASSERT_TRUE(english.loaded());
    set(c, FS::Protected, sel::kProtected);
    ASSERT_TRUE(calls.SetPassword(Password::from_utf8("richtig")));
    MainWindow window{main};
    SignInWindow signin_window{signin};
    main.on_change = [&] { window.refresh(); };
    signin.on_change = [&] { signin_window.refresh(); };
    signin.create();
    main.create();
    window.show();
    signin_window.show();
    QApplication::processEvents();
    for (const QWidget* w :
         {static_cast<const QWidget*>(&window), static_cast<const QWidget*>(&signin_window)}) {
        const auto left = testing::german_texts(*w);
        EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    }
    // The German source stays what the window showed before the catalog.
    EXPECT_EQ(gui::translate("zvkm", "Schutz aktivieren"), "Enable protection");
}

}  // namespace
}  // namespace zv::manager
