// The job editor window driven as a user would: offscreen, with scripted boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "manager/qt/job_editor_window.h"
#include "manager/qt/job_screenshots.h"
#include "tests/manager/job_fixture.h"

namespace zv::manager {
namespace {

// A check box takes clicks on its box and text only, not on the empty rest of its row.
void click_box(QAbstractButton* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

class JobEditorWindowTest : public ::testing::Test {
  protected:
    JobPc pc;
    JobEditorPresenter presenter{pc.deps()};
    std::unique_ptr<JobEditorWindow> window;

    void SetUp() override {
        window = std::make_unique<JobEditorWindow>(presenter);
        presenter.open();
        window->show();
        QApplication::processEvents();
    }
    QTreeWidget* tree() { return window->tree(); }
    std::vector<std::string> visible_top_texts() {
        std::vector<std::string> out;
        for (int i = 0; i < tree()->topLevelItemCount(); ++i)
            if (!tree()->topLevelItem(i)->isHidden())
                out.push_back(tree()->topLevelItem(i)->text(1).toStdString());
        return out;
    }
};

TEST_F(JobEditorWindowTest, NewJobSavedShowsInTheTreeAndTheRegistry) {
    EXPECT_FALSE(window->details_panel()->isVisible());
    window->action_new()->trigger();
    EXPECT_TRUE(window->details_panel()->isVisible());
    EXPECT_EQ(window->name_field()->text(), "Neuer Job");
    window->name_field()->selectAll();
    QTest::keyClicks(window->name_field(), "Sicherung");
    window->start_field()->selectAll();
    QTest::keyClicks(window->start_field(), "22:15");
    window->pages()->setCurrentIndex(1);
    window->interval_list()->setCurrentIndex(1);
    emit window->interval_list()->activated(1);
    click_box(window->weekday_box(2));
    EXPECT_EQ(window->summary_label()->text().toStdString(),
              "Um 22:15 jeden Mi für 1 Stunde, ab dem 12.05.2014");
    ASSERT_TRUE(window->save_button()->isEnabled());
    QTest::mouseClick(window->save_button(), Qt::LeftButton);

    EXPECT_TRUE(pc.dialogs.shown.empty());
    EXPECT_FALSE(window->details_panel()->isVisible());
    EXPECT_EQ(visible_top_texts(),
              std::vector<std::string>{
                  "\"Sicherung\" Um 22:15 jeden Mi für 1 Stunde, ab dem 12.05.2014"});
    QTreeWidgetItem* item = tree()->topLevelItem(0);
    ASSERT_EQ(item->childCount(), 7);
    EXPECT_EQ(item->child(2)->text(1).toStdString(), "Startzeit: 22:15:00");
    EXPECT_EQ(item->checkState(0), Qt::Unchecked);
    const Tda stored = pc.stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "Sicherung");
    EXPECT_EQ(stored[0].rundays, 4);
}

TEST_F(JobEditorWindowTest, RunOnceAndEditingALine) {
    pc.store(Tda({JobPc::job("Eins"), JobPc::alogon("kiosk"), JobPc::job("Zwei")}));
    presenter.open();
    QApplication::processEvents();
    // The auto-logon record has a hidden node.
    EXPECT_EQ(tree()->topLevelItemCount(), 3);
    EXPECT_TRUE(tree()->topLevelItem(1)->isHidden());
    EXPECT_EQ(visible_top_texts().size(), 2u);

    tree()->topLevelItem(2)->setExpanded(true);
    tree()->setCurrentItem(tree()->topLevelItem(2)->child(3));
    window->action_edit()->trigger();
    EXPECT_EQ(window->name_field()->text(), "Zwei");
    EXPECT_FALSE(window->save_button()->isEnabled());

    window->pages()->setCurrentIndex(1);
    click_box(window->run_once_box());
    EXPECT_TRUE(window->start_field()->isHidden());
    EXPECT_FALSE(window->timeout_spin()->isHidden());
    EXPECT_FALSE(window->duration_list()->isEnabled());
    EXPECT_FALSE(window->interval_list()->isEnabled());
    EXPECT_EQ(window->duration_list()->currentText(), "bis Prozess beendet");
    EXPECT_TRUE(window->save_button()->isEnabled());
    QTest::mouseClick(window->save_button(), Qt::LeftButton);
    EXPECT_TRUE(pc.stored()[2].runonce);
    EXPECT_EQ(tree()->topLevelItem(2)->child(2)->text(1).toStdString(),
              "Startzeit: Bei Rechnerstart.");
}

TEST_F(JobEditorWindowTest, LogonPanelAndClosingAsks) {
    window->action_alogon()->trigger();
    EXPECT_EQ(window->front()->currentIndex(), 1);
    click_box(window->alogon_enabled_box());
    QTest::keyClicks(window->alogon_user_field(), "kiosk");
    QTest::mouseClick(window->alogon_save_button(), Qt::LeftButton);
    EXPECT_EQ(window->front()->currentIndex(), 0);
    ASSERT_EQ(pc.stored().size(), 1u);
    EXPECT_EQ(pc.stored()[0].usrname, "kiosk");
    EXPECT_EQ(pc.stored()[0].rundays, kAlogonOn);
    EXPECT_TRUE(visible_top_texts().empty());

    // A saved job makes closing ask whether the service reloads now.
    window->action_new()->trigger();
    pc.dialogs.answer(gui::Answer::no);
    window->action_close()->trigger();
    EXPECT_FALSE(window->isVisible());
    ASSERT_FALSE(pc.dialogs.shown.empty());
    EXPECT_EQ(pc.dialogs.shown.back().caption, "Jobs aktualisieren");
}

TEST(JobEditorScreenshots, WritesEveryPicture) {
    test::TempDir dir;
    const char* keep = std::getenv("ZV_JOB_SHOTS");  // a folder to look at them
    const std::filesystem::path out = keep ? std::filesystem::path(keep) : dir.path();
    ASSERT_TRUE(job_editor_screenshots(out));
    for (const char* name :
         {"zvkm-jobs.png", "zvkm-job-details.png", "zvkm-job-schedule.png", "zvkm-job-logon.png"})
        EXPECT_GT(std::filesystem::file_size(out / name), 2000u) << name;
}

}  // namespace
}  // namespace zv::manager
