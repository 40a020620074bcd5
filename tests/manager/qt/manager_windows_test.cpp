// The Manager's windows driven as a user would (offscreen) against fake volumes.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>

#include "control/ufunc.h"
#include "manager/qt/manager_windows.h"
#include "testing/tools.h"
#include "tests/manager/manager_fixture.h"

namespace zv::manager {
namespace {

using FS = ctl::FilterState;
using gui::Answer;
namespace sel = ctl::drive_selection;
using namespace std::chrono_literals;

std::string text(const QLabel* l) { return l->text().toStdString(); }

class ManagerWindows : public test::ManagerFixture {
  protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        ASSERT_TRUE(calls.SetPassword(Password::from_utf8("richtig")));
        main.on_change = [this] { window.refresh(); };
        signin.on_change = [this] { signin_window.refresh(); };
        signin.show_main = [this] { log.push_back("main"); };
        signin.quit = [this] { log.push_back("quit"); };
    }
    // Events until `done` holds (the workers hand over through the event queue).
    bool pump_until(const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            QApplication::processEvents();
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }
    MainPresenter main{env};
    SignInPresenter signin{env, main};
    MainWindow window{main};
    SignInWindow signin_window{signin};
    std::vector<std::string> log;
};

TEST_F(ManagerWindows, SignInWindowChecksThePassword) {
    set(c, FS::Protected, sel::kProtected);
    signin.create();
    EXPECT_FALSE(signin_window.activate_button()->isEnabled());
    EXPECT_TRUE(signin_window.commit_button()->isEnabled());
    EXPECT_TRUE(signin_window.sign_in_button()->isDefault());
    EXPECT_EQ(signin_window.password()->echoMode(), QLineEdit::Password);

    QTest::keyClicks(signin_window.password(), "falsch");
    QTest::mouseClick(signin_window.deactivate_button(), Qt::LeftButton);
    EXPECT_EQ(signin_window.password()->text(), "falsch");  // kept after a wrong one here
    QTest::mouseClick(signin_window.sign_in_button(), Qt::LeftButton);
    EXPECT_TRUE(signin_window.password()->text().isEmpty());
    EXPECT_EQ(dialogs.texts().size(), 2u);
    EXPECT_TRUE(log.empty());

    QTest::keyClicks(signin_window.password(), "richtig");
    QTest::mouseClick(signin_window.sign_in_button(), Qt::LeftButton);
    EXPECT_EQ(log, std::vector<std::string>{"main"});
    signin_window.reject();  // Escape
    EXPECT_EQ(log.back(), "quit");
}

TEST_F(ManagerWindows, MainWindowButtonsPanelsAndDrives) {
    add_d();
    set(c, FS::Protected, sel::kProtected);
    set(d, FS::Passthrough, sel::kUnprotected);
    main.create();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(text(window.status_label()), "Das System ist geschützt.");
    EXPECT_FALSE(window.activate_button()->isEnabled());
    EXPECT_TRUE(window.deactivate_button()->isEnabled());
    EXPECT_TRUE(window.commit_button()->isEnabled());
    EXPECT_EQ(text(window.status_bar_state()), "Schutz aktiv");
    EXPECT_NE(text(window.usage_label()).find("C: 42 Cluster"), std::string::npos);
    // One bar, for the protected C:, drawn in its level's colour up to its share.
    const auto bars = window.usage_bars();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0]->bar().letter, "C:");
    EXPECT_NE(text(window.usage_label()).find(bars[0]->toolTip().toStdString()), std::string::npos);
    const QImage shot = bars[0]->grab().toImage();
    ASSERT_GT(shot.width(), 20);
    const QColor near_left = shot.pixelColor(2, shot.height() / 2);
    const int percent = bars[0]->bar().fill_percent;
    EXPECT_EQ(near_left == OverlayBarWidget::fill_colour(bars[0]->bar().level), percent > 1);
    // No build number stored: the update task is hidden.
    EXPECT_TRUE(window.tasks()->item(static_cast<int>(Task::update))->isHidden());

    window.tasks()->setCurrentRow(static_cast<int>(Task::drives));
    EXPECT_EQ(window.panels()->currentIndex(), 1);
    ASSERT_EQ(window.drive_list()->topLevelItemCount(), 2);
    EXPECT_EQ(window.drive_list()->topLevelItem(1)->text(0).toStdString(), "D: (nicht schützen)");
    EXPECT_TRUE(window.drive_bar()->isHidden());
    window.drive_list()->setCurrentItem(window.drive_list()->topLevelItem(1));
    EXPECT_FALSE(window.drive_bar()->isHidden());
    EXPECT_EQ(window.drive_bar()->title().toStdString(), "LAUFWERK D:");
    EXPECT_EQ(window.details_bar()->title().toStdString(), "DETAILS ZU D:");
    ASSERT_NE(main.selected(), nullptr);
    EXPECT_EQ(main.selected()->letter, "D:");
    QTest::mouseClick(window.protect_drive(), Qt::LeftButton);
    EXPECT_EQ(calls.DriveGetSelection("D:"), sel::kProtected);
    EXPECT_EQ(window.drive_list()->topLevelItem(1)->text(0).toStdString(), "D: (zu schützen)");

    // Another task hides the side bars.
    window.tasks()->setCurrentRow(static_cast<int>(Task::usb));
    EXPECT_TRUE(window.drive_bar()->isHidden());
    window.usb_radio(1)->click();
    EXPECT_TRUE(window.usb_radio(1)->isChecked());
    EXPECT_FALSE(window.usb_radio(0)->isChecked());
    EXPECT_EQ(main.usb_level(), 1);

    // The scheduler opens nothing while protected, and the panel stays.
    window.tasks()->setCurrentRow(static_cast<int>(Task::scheduler));
    EXPECT_EQ(window.panels()->currentIndex(), 2);
    EXPECT_EQ(window.tasks()->currentRow(), static_cast<int>(Task::usb));
    EXPECT_EQ(dialogs.shown.back().icon, gui::Icon::warning);

    window.tasks()->setCurrentRow(static_cast<int>(Task::password));
    EXPECT_TRUE(window.change_button()->isDefault());
    QTest::keyClicks(window.current_password(), "richtig");
    QTest::keyClicks(window.new_password(), "neu");
    QTest::keyClicks(window.confirm_password(), "neu");
    QTest::mouseClick(window.change_button(), Qt::LeftButton);
    EXPECT_EQ(dialogs.texts().back(), "Das Kennwort wurde geändert.");
    EXPECT_TRUE(window.current_password()->text().isEmpty() &&
                window.new_password()->text().isEmpty() &&
                window.confirm_password()->text().isEmpty());
}

TEST_F(ManagerWindows, CommitDialogHandsItsWorkerOverToTheWindowThread) {
    env.post = post_to_window_thread;
    set(c, FS::Protected, sel::kProtected);
    main.create();
    CommitPresenter commit(env, main);
    commit.final_wait = 0ms;
    commit.poll = 50ms;
    CommitDialog dialog(commit);
    bool closed = false;
    commit.on_change = [&] { dialog.refresh(); };
    commit.close = [&] { closed = true; };
    std::vector<std::string> seen;
    commit.on_change = [&] {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        dialog.refresh();
        seen.push_back(text(dialog.status()));
    };
    commit.show();
    EXPECT_EQ(dialog.panels()->currentIndex(), 0);
    QTest::mouseClick(dialog.yes_button(), Qt::LeftButton);
    EXPECT_EQ(dialog.panels()->currentIndex(), 1);
    dialog.reject();  // no way out while it runs
    EXPECT_FALSE(closed);
    ASSERT_TRUE(pump_until([&] { return closed; }));
    commit.join();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Änderungen von Laufwerk C: werden übernommen."),
              seen.end());
    EXPECT_EQ(text(window.status_label()), "Das System ist ungeschützt bis zum nächsten Neustart!");
    EXPECT_TRUE(window.activate_button()->isEnabled());
    EXPECT_FALSE(window.commit_button()->isEnabled());
}

TEST_F(ManagerWindows, DeactivateDialogOptions) {
    set(c, FS::Protected, sel::kProtected);
    main.create();
    DeactivatePresenter presenter(env, main, [] {
        return *encode_date_time({2026, 12, 13, 10, 15});
    });
    DeactivateDialog dialog(presenter);
    presenter.on_change = [&] { dialog.refresh(); };
    bool closed = false;
    presenter.close = [&] { closed = true; };
    presenter.show(false);
    dialog.show();
    EXPECT_TRUE(dialog.count()->isHidden());
    EXPECT_TRUE(dialog.date()->isHidden());

    dialog.options()->setCurrentIndex(3);
    EXPECT_FALSE(dialog.date()->isHidden());
    EXPECT_EQ(dialog.date()->date(), QDate(2026, 12, 13));
    EXPECT_EQ(dialog.time()->time(), QTime(10, 15));
    EXPECT_EQ(text(dialog.option_text()), "Deaktiviert bis:");

    dialog.options()->setCurrentIndex(1);
    EXPECT_FALSE(dialog.count()->isHidden());
    dialog.count()->setValue(2);
    dialogs.answer(Answer::no);
    QTest::mouseClick(dialog.run_button(), Qt::LeftButton);
    EXPECT_TRUE(closed);
    EXPECT_EQ(mode_of(c), raw(ctl::ProtectionMode::OffForRestarts));
    EXPECT_EQ(argument_of(c), 2u);
    EXPECT_EQ(text(window.status_label()),
              "Schutz wird nach dem Neustart für 2 Neustart(s) deaktiviert");
    EXPECT_TRUE(window.activate_button()->isEnabled());
    EXPECT_FALSE(window.deactivate_button()->isEnabled());
}

}  // namespace
}  // namespace zv::manager
