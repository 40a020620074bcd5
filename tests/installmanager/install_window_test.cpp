// The install manager's window driven as a user would: tree, panels, status, passwords,
// import through the sign-in window, save and the about box.
#include <gtest/gtest.h>
#include <QApplication>
#include <QGroupBox>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>

#include "gui/qt_dialogs.h"
#include "install_fixture.h"
#include "installmanager/install_window.h"
#include "testing/box_watcher.h"

namespace zv::installmanager {
namespace {

class InstallWindowTest : public ::testing::Test {
  protected:
    InstallWindowTest() {
        window.show();
        dialogs.set_parent(&window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    InstallEnvironment env() {
        InstallEnvironment e = pc.environment(driver);
        e.dialogs = &dialogs;  // real boxes, answered by the watcher
        return e;
    }
    void click_node(Node n) {
        QTreeWidgetItem* item = window.node_item(n);
        const QRect r = window.tree()->visualItemRect(item);
        QTest::mouseClick(window.tree()->viewport(), Qt::LeftButton, {}, r.center());
    }

    InstallPc pc;
    DriverCalls driver = pc.driver();
    gui::QtDialogs dialogs;
    InstallPresenter presenter{env()};
    InstallWindow window{presenter};
    testing::BoxWatcher boxes;
};

TEST_F(InstallWindowTest, OpensOnTheWelcomePanelWithTheMenusAndTheTip) {
    EXPECT_EQ(window.windowTitle(), QStringLiteral("zorvik Install Manager 4.0"));
    QStringList menus;
    for (QAction* a : window.menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&Datei", "&Info"}));
    EXPECT_EQ(window.action_open()->text(), QStringLiteral("Ö&ffnen"));
    EXPECT_EQ(window.action_save_as()->text(), QStringLiteral("S&peichern unter..."));
    EXPECT_EQ(window.action_about()->text(), QStringLiteral("Ü&ber..."));
    EXPECT_EQ(window.statusBar()->currentMessage(),
              QStringLiteral(
                  "TIP: Importieren Sie die lokale zorvik Konfiguration über DATEI->IMPORTIEREN."));
    QTreeWidgetItem* root = window.tree()->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Konfiguration für den zorvik"));
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(root->childCount(), kNodeCount);
    EXPECT_EQ(window.panels()->currentIndex(), static_cast<int>(Node::setup));
    EXPECT_TRUE(window.version_radio(4)->isChecked());
}

TEST_F(InstallWindowTest, ClickingANodeShowsItsPanelInBold) {
    click_node(Node::drives);
    EXPECT_EQ(window.panels()->currentIndex(), static_cast<int>(Node::drives));
    EXPECT_TRUE(window.node_item(Node::drives)->font(0).bold());
    EXPECT_FALSE(window.node_item(Node::status)->font(0).bold());
    EXPECT_EQ(window.panels()->currentWidget()->findChild<QListWidget*>()->count(), kDriveCount);
}

TEST_F(InstallWindowTest, StatusButtonsAndVersionOneDisablingUsb) {
    click_node(Node::status);
    QTest::mouseClick(window.activate_button(), Qt::LeftButton);
    EXPECT_FALSE(window.activate_button()->isEnabled());
    EXPECT_EQ(window.status_label()->text(),
              QStringLiteral("Schutz ist auf dem Zielrechner nach dem Import AKTIV!"));
    click_node(Node::version);
    // On the indicator: a radio button takes clicks on its mark and text only.
    auto click_radio = [](QAbstractButton* b) {
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
    };
    click_radio(window.version_radio(1));
    EXPECT_EQ(presenter.state().version, 1);
    EXPECT_FALSE(window.usb_group()->isEnabled());
    click_radio(window.version_radio(2));
    EXPECT_TRUE(window.usb_group()->isEnabled());
}

TEST_F(InstallWindowTest, LeavingEqualPasswordsEmptiesTheNewOne) {
    click_node(Node::passwords);
    window.new_password()->setFocus();
    QTest::keyClicks(window.new_password(), "gleich");
    QTest::keyClicks(window.current_password(), "gleich");
    window.current_password()->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 2000));
    EXPECT_EQ(boxes.texts(),
              std::vector<std::string>{"Fehler: Die Kennwörter dürfen nicht identisch sein!"});
    EXPECT_TRUE(window.new_password()->text().isEmpty());
    EXPECT_EQ(window.current_password()->text(), QStringLiteral("gleich"));
}

TEST_F(InstallWindowTest, ImportSignsInWithEnterAndFillsTheWindow) {
    pc.set_volume(pc.c, ctl::FilterState::Passthrough, ctl::drive_selection::kProtected);
    window.action_import()->trigger();
    SignInDialog* sign_in = window.sign_in_dialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sign_in));
    EXPECT_EQ(sign_in->windowTitle(), QStringLiteral("Anmeldung"));
    EXPECT_TRUE(sign_in->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(sign_in->password_field()->echoMode(), QLineEdit::Password);

    QTest::keyClicks(sign_in->password_field(), "falsch");
    QTest::keyClick(sign_in->password_field(), Qt::Key_Return);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Fehler: Kennwort nicht korrekt!"});
    EXPECT_TRUE(sign_in->password_field()->text().isEmpty());
    EXPECT_TRUE(sign_in->isVisible());

    // QTest types ASCII only; the "ö" arrives as input-method text would.
    sign_in->password_field()->insert(QString::fromUtf8(InstallPc::kPcPassword));
    QTest::keyClick(sign_in->password_field(), Qt::Key_Return);
    EXPECT_FALSE(sign_in->isVisible());
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[1].icon, QMessageBox::Information);
    EXPECT_EQ(window.new_password()->text(), QString::fromUtf8(InstallPc::kPcPassword));
    EXPECT_EQ(window.drive_list()->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(window.status_label()->text(),
              QStringLiteral("Schutz ist auf dem Zielrechner nach dem Import INAKTIV!"));
}

TEST_F(InstallWindowTest, CheckedDrivesAreSavedFromTheMenu) {
    click_node(Node::drives);
    window.drive_list()->item(2)->setCheckState(Qt::Checked);
    window.action_save()->trigger();
    const auto c = read_unattended(*IniFile::load(pc.folder() / "unattended.ini"));
    EXPECT_EQ(c.drive_entries, std::vector<std::string>{"Laufwerk E:"});
    EXPECT_TRUE(boxes.seen.empty());
}

TEST_F(InstallWindowTest, AboutBoxClosesWhenItsGroupIsClicked) {
    window.action_about()->trigger();
    QDialog* about = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            about = window.findChild<QDialog*>(QStringLiteral("About"));
            return about && about->isVisible();
        },
        2000));
    QStringList texts;
    for (auto* l : about->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("zorvik Install Manger")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Version 4.0")));
    auto* group = about->findChild<QGroupBox*>(QStringLiteral("AboutGroup"));
    ASSERT_NE(group, nullptr);
    QTest::mouseClick(group, Qt::LeftButton, {}, QPoint(5, group->height() / 2));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !window.findChild<QDialog*>(QStringLiteral("About")); }, 2000));
}

}  // namespace
}  // namespace zv::installmanager
