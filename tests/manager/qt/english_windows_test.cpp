// The Manager's windows under the English catalog: no German source text left on them.
#include <gtest/gtest.h>
#include <QApplication>
#include <algorithm>

#include "manager/qt/job_editor_window.h"
#include "manager/qt/manager_windows.h"
#include "testing/untranslated.h"
#include "tests/manager/job_fixture.h"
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

// The job editor with a job that ran: its choices (durations, weekdays, ordinals) and the
// detail lines with the names built into them. The stored schedule summary stays German.
TEST(EnglishJobEditor, ChoicesAndDetailLinesShowNoGermanText) {
    testing::EnglishCatalog english;
    ASSERT_TRUE(english.loaded());
    JobPc pc;
    TSched job = JobPc::job("Sicherung");
    job.lastacdate = *encode_date_time({2026, 12, 6, 22, 0, 0, 0});
    pc.store(Tda({job}));
    JobEditorPresenter presenter{pc.deps()};
    JobEditorWindow window{presenter};
    presenter.open();
    window.show();
    window.tree()->setCurrentItem(window.tree()->topLevelItem(0));
    QApplication::processEvents();
    const auto left = testing::german_texts(window);
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    std::vector<std::string> lines;
    const QTreeWidgetItem* item = window.tree()->topLevelItem(0);
    for (int i = 0; i < item->childCount(); ++i)
        lines.push_back(item->child(i)->text(1).toStdString());
    for (const char* line : {"Duration: 2 hours", "Last run: 06.Dec.2026"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << line << " in " << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace zv::manager
