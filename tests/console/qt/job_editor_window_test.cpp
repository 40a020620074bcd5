// The job editor's windows driven as a user would: the modal editor on a job buffer, the
// list with marking, Delete and columns, the import panel, the job dialog's pages.
#include <gtest/gtest.h>
#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fstream>

#include "console/qt/job_dialog.h"
#include "console/qt/job_list_window.h"
#include "console/qt/job_screenshots.h"
#include "testing/box_watcher.h"
#include "testing/untranslated.h"
#include "tests/console/job_fixture.h"

namespace zv::console::test {
namespace {

TEST(JobEditorWindow, AddAJobAndSendItToThePcs) {
    std::vector<std::uint8_t> buffer = stored({sample_job("Virenscan", 1)});
    QtRemoteJobEditor editor;
    testing::BoxWatcher boxes;  // answers the closing question with its default, "Ja"
    QString title;
    int rows_before = -1;
    int rows_after = -1;
    editor.on_shown = [&](JobListWindow& w) {
        title = w.windowTitle();
        rows_before = w.list()->topLevelItemCount();
        QTimer::singleShot(0, &w, [&] {
            QTimer::singleShot(50, &w, [&] {
                auto* d = dynamic_cast<JobDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(d, nullptr);
                EXPECT_EQ(d->windowTitle(), QStringLiteral("Neuer Job (Aktiv)"));
                d->name_field()->selectAll();
                QTest::keyClicks(d->name_field(), "Nachts");
                EXPECT_EQ(d->heading(1)->text(), QStringLiteral("Nachts (Aktiv)"));
                d->start_field()->setFocus();
                d->start_field()->selectAll();
                QTest::keyClicks(d->start_field(), "0330");
                QTest::mouseClick(d->ok_button(), Qt::LeftButton);
            });
            w.action_add()->trigger();
            rows_after = w.list()->topLevelItemCount();
            w.close();
        });
    };
    EXPECT_TRUE(editor.edit(buffer));
    EXPECT_EQ(title, QStringLiteral("zorvik Scheduler"));
    EXPECT_EQ(rows_before, 1);
    EXPECT_EQ(rows_after, 2);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text,
              "Sollen die Jobs auf alle markierten PCs übertragen werden?\nACHTUNG: Bestehenden "
              "Jobs werden "
              "überschrieben.");
    const Tda back = decoded(buffer);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], sample_job("Virenscan", 1));
    EXPECT_EQ(back[1].name, "Nachts");
    EXPECT_DOUBLE_EQ(back[1].stime, 210 / 1440.0);
    EXPECT_TRUE(
        ansi_to_utf8(back[1].timetxt).starts_with("Um 03:30 täglich für 1 Stunde, ab dem "));
    EXPECT_EQ(editor.window(), nullptr);
}

TEST(JobEditorWindow, CancelOnClosingKeepsTheEditorOpen) {
    std::vector<std::uint8_t> buffer = stored({sample_job("Virenscan", 1)});
    const auto original = buffer;
    QtRemoteJobEditor editor;
    testing::BoxWatcher boxes;
    boxes.reply(QMessageBox::Cancel);              // "      Abbrechen      "
    boxes.reply(QMessageBox::No);                  // then "Nein" ...
    boxes.reply(testing::BoxWatcher::Key::enter);  // ... and Enter on "Sicherheitsabfrage": No
    boxes.reply(QMessageBox::No);                  // "Nein" again ...
    boxes.reply(QMessageBox::Yes);                 // ... and really leave
    bool still_open = false;
    editor.on_shown = [&](JobListWindow& w) {
        QTimer::singleShot(0, &w, [&] {
            w.close();
            w.close();
            still_open = w.isVisible();
            w.close();
        });
    };
    EXPECT_FALSE(editor.edit(buffer));
    EXPECT_TRUE(still_open);
    ASSERT_EQ(boxes.seen.size(), 5u);
    EXPECT_EQ(boxes.seen[2].caption, "Sicherheitsabfrage");
    EXPECT_EQ(boxes.seen[2].default_button, QMessageBox::No);
    EXPECT_EQ(decoded(buffer), decoded(original));
}

class JobListWindowTest : public JobEditorFixture {
  protected:
    JobListWindowTest() {
        open({sample_job("A", 1), autologon_record(), sample_job("B", 2), sample_job("C", 3)});
        editor.set_view(&window);
        window.refresh();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void click_row(int row, Qt::KeyboardModifiers mods = {}) {
        const QRect r = window.list()->visualItemRect(window.list()->topLevelItem(row));
        QTest::mouseClick(window.list()->viewport(), Qt::LeftButton, mods, r.center());
    }
    JobListWindow window{editor};
};

TEST_F(JobListWindowTest, MenusToolBarAndColumns) {
    QStringList menus;
    for (QAction* a : window.menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, (QStringList{"Datei", "Job", "Status", "Ansicht", "Optionen"}));
    QStringList tips;
    for (QAction* a : window.tool_bar()->actions()) tips << a->toolTip();
    EXPECT_EQ(tips, (QStringList{"Job hinzufügen", "Job löschen", "Job aktivieren", "Job anhalten",
                                 "Job konfigurieren"}));
    EXPECT_EQ(window.list()->topLevelItemCount(), 3);
    EXPECT_TRUE(window.list()->isColumnHidden(3));
    EXPECT_FALSE(window.column_action(JobColumn::created)->isChecked());
    window.column_action(JobColumn::created)->trigger();
    EXPECT_FALSE(window.list()->isColumnHidden(3));
    EXPECT_GE(window.list()->columnWidth(3), 150);  // grown with the font
    EXPECT_TRUE(window.column_action(JobColumn::created)->isChecked());
}

TEST_F(JobListWindowTest, DeleteKeyRemovesTheMarkedRows) {
    click_row(0);
    click_row(2, Qt::ControlModifier);
    EXPECT_EQ(editor.marked(), (std::vector<std::size_t>{0, 2}));
    dialogs.answer(gui::Answer::yes);
    QTest::keyClick(window.list(), Qt::Key_Delete);
    ASSERT_EQ(dialogs.texts(),
              std::vector<std::string>{"Sollen die Jobs wirklich entfernt werden?"});
    ASSERT_EQ(window.list()->topLevelItemCount(), 1);
    EXPECT_EQ(window.list()->topLevelItem(0)->text(0), QStringLiteral("B"));
    EXPECT_EQ(names(), (std::vector<std::string>{"##Autologin##", "B"}));
}

TEST_F(JobListWindowTest, ImportPanelReplacesTheListUntilAccepted) {
    const auto file = tmp.path() / "in.jobs";
    const auto bytes = stored({sample_job("A", 7), sample_job("D", 8)});
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    files.answer(file.string());
    window.action_import()->trigger();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Import"));
    EXPECT_FALSE(window.menuBar()->isVisible());
    EXPECT_FALSE(window.tool_bar()->isVisible());
    EXPECT_FALSE(window.list()->isVisible());
    EXPECT_TRUE(window.import_panel()->isVisible());
    QTreeWidget* imports = window.import_list();
    ASSERT_EQ(imports->topLevelItemCount(), 2);
    EXPECT_EQ(imports->topLevelItem(0)->text(2),
              QStringLiteral("ACHTUNG: Name wird bereits verwendet!"));
    imports->topLevelItem(0)->setText(0, QStringLiteral("A2"));  // as the in-place editor commits
    EXPECT_EQ(imports->topLevelItem(0)->text(2), QStringLiteral("Bereit zum Import!"));
    imports->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    QTest::mouseClick(window.import_accept_button(), Qt::LeftButton);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("zorvik Scheduler"));
    EXPECT_TRUE(window.list()->isVisible());
    EXPECT_FALSE(window.import_panel()->isVisible());
    EXPECT_EQ(row_names(), (std::vector<std::string>{"A", "B", "C", "A2"}));
    EXPECT_EQ(window.list()->topLevelItemCount(), 4);
}

TEST(JobDialogWindow, OnlyTheChosenIntervalGroupShowsAndTextsFollow) {
    testing::ScriptedDialogs dialogs;
    testing::ScriptedFileDialogs files;
    testing::ManualClock clock{local_time(2026, 12, 11, 22, 0)};
    Tda jobs;
    JobDialogPresenter presenter(
        {dialogs, files, clock, [] { return std::string("RAUM1\\lehrer"); }}, jobs, nullptr);
    presenter.open_new({});
    JobDialog d(presenter);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_TRUE(d.user_field()->toolTip().startsWith(QStringLiteral("<b>INFORMATION:</b>")));
    EXPECT_EQ(d.password_field()->echoMode(), QLineEdit::Password);
    d.pages()->setCurrentIndex(1);
    EXPECT_TRUE(d.interval_group(0)->isVisible());
    EXPECT_FALSE(d.interval_group(1)->isVisible());
    d.interval_list()->setCurrentIndex(1);
    emit d.interval_list()->activated(1);
    EXPECT_FALSE(d.interval_group(0)->isVisible());
    EXPECT_TRUE(d.interval_group(1)->isVisible());
    EXPECT_FALSE(d.interval_group(2)->isVisible());
    EXPECT_EQ(d.weekday_box(6)->text(), QStringLiteral("Sonnatg"));
    QTest::mouseClick(d.weekday_box(2), Qt::LeftButton, {},
                      QPoint(8, d.weekday_box(2)->height() / 2));
    EXPECT_EQ(d.schedule_label()->text(),
              QStringLiteral("Um 22:00 jeden Mo, Mi für 1 Stunde, ab dem 11.12.2026"));
    QTest::mouseClick(d.user_button(), Qt::LeftButton);
    EXPECT_EQ(d.user_field()->text(), QStringLiteral("RAUM1\\lehrer"));
    QTest::mouseClick(d.active_box(), Qt::LeftButton, {}, QPoint(8, d.active_box()->height() / 2));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Neuer Job (Inaktiv)"));
    presenter.on_change = nullptr;
}

TEST(JobEditorScreenshots, WritesEveryWindow) {
    zv::test::TempDir tmp;
    const char* keep = std::getenv("ZV_JOB_SCREENSHOTS");  // to look at them
    const std::filesystem::path dir = keep ? std::filesystem::path(keep) : tmp.path();
    job_editor_screenshots(dir);
    for (const char* name : {"zvcons-jobs.png", "zvcons-job-dialog.png", "zvcons-job-schedule.png",
                             "zvcons-autologon.png"}) {
        ASSERT_TRUE(std::filesystem::exists(dir / name)) << name;
        EXPECT_GT(std::filesystem::file_size(dir / name), 2000u) << name;
    }
}

// Every page of the job dialog under English, its choices included; the summary is stored
// with the job and stays German.
TEST(JobDialogWindow, ShowsNoGermanTextUnderEnglish) {
    zv::testing::EnglishCatalog english;  // before the dialog: its texts are set when built
    ASSERT_TRUE(english.loaded());
    testing::ScriptedDialogs dialogs;
    testing::ScriptedFileDialogs files;
    testing::ManualClock clock{local_time(2026, 12, 11, 22, 0)};
    Tda jobs;
    JobDialogPresenter presenter(
        {dialogs, files, clock, [] { return std::string("RAUM1\\lehrer"); }}, jobs, nullptr);
    presenter.open_new({});
    JobDialog d(presenter);
    d.show();
    QApplication::processEvents();
    const auto left = zv::testing::german_texts(d);
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    EXPECT_EQ(d.weekday_box(6)->text(), QStringLiteral("Sunday"));
    presenter.on_change = nullptr;
}

}  // namespace
}  // namespace zv::console::test
