// The console window driven as a user would, offscreen: sign-in, groups, marking rows,
// actions with their questions (answered through the dialog seam), the detail panel's
// pop-ups, columns and sorting, and the records arriving from another thread.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <thread>

#include "common/md5.h"
#include "console/presenters/database_presenter.h"
#include "console/qt/console_dialogs.h"
#include "console/qt/main_window.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"
#include "testing/untranslated.h"

namespace zv::console::qt {
namespace {

using gui::Answer;

TStatusRecord pc(const std::string& name, const std::string& password = "kilp",
                 std::int32_t state = 1) {
    TStatusRecord r;
    r.computer_name = name;
    r.station_address = "127.0.0.1";
    r.product_version = "Build-510";
    r.protection_state = state;
    r.password_digest = md5_hex(password);
    r.drive_list = "C:2;D:1;";
    r.usb_level = 0;
    return r;
}

QStringList texts(const QMenu& menu) {
    QStringList out;
    for (auto* a : menu.actions())
        if (!a->isSeparator()) out << a->text();
    return out;
}

class MainWindowTest : public ::testing::Test {
  protected:
    MainWindowTest() {
        settings.database = tmp.path() / "stations.db";
        settings.reply_address = "127.0.0.1";
        settings.status_broadcast = {"127.0.0.1", 9};
        settings.listener.address = "127.0.0.1";
        settings.listener.port = 0;
        settings.arp = [](const std::string&) { return std::optional<Mac>(); };
        console = std::make_unique<Console>(settings, clock, &presenter);
        window = std::make_unique<MainWindow>(presenter, *console, dialogs);
        presenter.attach(*console, nullptr, window.get());
        dialogs.answer(Answer::yes);
        EXPECT_TRUE(DatabasePresenter(*console, dialogs).open());
    }
    ~MainWindowTest() override {
        console->close();
        window.reset();
    }
    void sign_in_and_show() {
        console->signed_in("kilp");
        window->resize(1100, 600);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        std::string why;
        ASSERT_TRUE(presenter.show(window->report_view()->viewport()->width(), &why)) << why;
        QApplication::processEvents();
        dialogs.shown.clear();
    }
    // Records arrive on another thread, as from the listener.
    void records(const std::vector<TStatusRecord>& rs) {
        std::thread t([&] {
            for (const auto& r : rs) console->apply_status_record(r);
        });
        t.join();
        QApplication::processEvents();
    }
    void click_row(int row, Qt::KeyboardModifiers mods = {}) {
        auto* view = window->report_view();
        const QRect r = view->visualRect(window->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, r.center());
    }

    zv::test::TempDir tmp;
    ConsoleSettings settings;
    testing::ScriptedDialogs dialogs;
    testing::ManualClock clock;
    QObject relay;
    WindowPresenter presenter{dialogs, [this](std::function<void()> f) {
                                  QMetaObject::invokeMethod(&relay, std::move(f),
                                                            Qt::QueuedConnection);
                              }};
    std::unique_ptr<Console> console;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, SignInWrongThenRight) {
    dialogs.shown.clear();
    SignInPresenter s(*console, dialogs);
    SignInDialog d(s);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QTest::keyClicks(d.field(), "falsch");
    QTest::mouseClick(d.sign_in_button(), Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Kennwort ungültig!"});
    EXPECT_TRUE(d.field()->text().isEmpty());
    QTest::keyClicks(d.field(), "kilp");
    QTest::keyClick(d.field(), Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(console->session_password(), "kilp");
}

TEST_F(MainWindowTest, GroupsMarksActionsAndDelete) {
    sign_in_and_show();
    records({pc("PC1"), pc("PC2"), pc("PC3")});
    ASSERT_EQ(window->model()->rowCount(), 3);
    presenter.add_group("Raum 1");
    QApplication::processEvents();
    ASSERT_EQ(window->group_list()->count(), 2);

    // Mark two rows and drop them onto "Raum 1".
    click_row(0);
    click_row(2, Qt::ControlModifier);
    EXPECT_EQ(presenter.marked(), (std::vector<std::string>{"PC1", "PC3"}));
    window->group_list()->dropped(1);
    QApplication::processEvents();
    EXPECT_EQ(window->model()->rowCount(), 1);
    const QRect g = window->group_list()->visualItemRect(window->group_list()->item(1));
    QTest::mouseClick(window->group_list()->viewport(), Qt::LeftButton, {}, g.center());
    QApplication::processEvents();
    ASSERT_EQ(window->model()->rowCount(), 2);
    EXPECT_EQ(window->model()->name_at(0), "PC1");

    // An action asks first; No sends nothing.
    dialogs.shown.clear();
    window->report_view()->setFocus();
    QTest::keyClick(window->report_view(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(presenter.marked().size(), 2u);
    dialogs.answer(Answer::no);
    window->action(Command::Restart)->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Sollen alle markierten Rechner neugestartet werden?");
    EXPECT_EQ(dialogs.shown[0].preselected, Answer::no);

    // Delete asks and removes the marked rows.
    dialogs.answer(Answer::yes);
    QTest::keyClick(window->report_view(), Qt::Key_Delete);
    QApplication::processEvents();
    EXPECT_EQ(dialogs.shown.back().text, "Sollen alle markierten Rechner gelöscht werden?");
    EXPECT_EQ(window->model()->rowCount(), 0);
    EXPECT_FALSE(console->station("PC1"));
}

TEST_F(MainWindowTest, DetailPanelAndItsPopups) {
    sign_in_and_show();
    records({pc("PC1"), pc("PC2", "fremd")});
    click_row(0);
    QApplication::processEvents();
    ASSERT_EQ(window->detail_list()->count(), 3);
    EXPECT_EQ(window->detail_list()->item(0)->text(), "C:");
    EXPECT_EQ(window->detail_list()->item(2)->text(), "Level-0");
    EXPECT_TRUE(window->detail_menu()->isEmpty());

    window->detail_list()->setCurrentRow(1);
    auto drive = window->detail_menu();
    EXPECT_EQ(texts(*drive), (QStringList{"Laufwerk schützen", "Laufwerk nicht schützen"}));
    dialogs.answer(Answer::no);
    drive->actions()[1]->trigger();
    EXPECT_EQ(dialogs.shown.back().text,
              "Soll das Laufwerk D: auf allen markierten Rechnern NICHT geschützt werden?");

    window->detail_list()->setCurrentRow(2);
    auto usb = window->detail_menu();
    ASSERT_EQ(usb->actions().size(), 1);
    QMenu* levels = usb->actions()[0]->menu();
    ASSERT_TRUE(levels);
    EXPECT_EQ(usb->actions()[0]->text(), "USB-Schutzlevel");
    EXPECT_EQ(texts(*levels), (QStringList{"Level-0", "Level-1", "Level-2", "Level-3"}));
    dialogs.answer(Answer::no);
    levels->actions()[2]->trigger();
    EXPECT_EQ(dialogs.shown.back().text,
              "Soll der gewählte USB-Schutzlevel-2 auf allen markierten Rechnern gesetzt werden?");

    // A row the console is not authenticated at asks, then "Authentifizieren" decides.
    dialogs.answer(Answer::yes);
    window->before_authentication = [](AuthenticateWindow& w) {
        QTimer::singleShot(0, &w, [&w] {
            QTest::keyClicks(w.field(), "fremd");
            w.accept();
        });
    };
    click_row(1);
    QApplication::processEvents();
    EXPECT_EQ(window->model()
                  ->data(window->model()->index(1, static_cast<int>(Column::Authenticated)),
                         Qt::DisplayRole)
                  .toString(),
              "Ja");
    EXPECT_EQ(window->detail_list()->count(), 3);
}

TEST_F(MainWindowTest, ColumnsSortingViewsAndInfo) {
    sign_in_and_show();
    auto r1 = pc("A");
    r1.station_address = "10.0.0.10";
    auto r2 = pc("B");
    r2.station_address = "10.0.0.2";
    records({r1, r2});
    auto* view = window->report_view();
    const int version = static_cast<int>(Column::Version);
    EXPECT_EQ(view->columnWidth(version), 90);
    EXPECT_TRUE(view->isColumnHidden(static_cast<int>(Column::Mac)));
    window->action(Command::ToggleColumn, version)->trigger();
    EXPECT_TRUE(view->isColumnHidden(version));
    EXPECT_FALSE(window->action(Command::ToggleColumn, version)->isChecked());
    window->action(Command::ToggleColumn, version)->trigger();
    EXPECT_EQ(view->columnWidth(version), 80);

    const int ip = static_cast<int>(Column::Address);
    const QRect header(view->header()->sectionViewportPosition(ip), 0,
                       view->header()->sectionSize(ip), view->header()->height());
    QTest::mouseClick(view->header()->viewport(), Qt::LeftButton, {}, header.center());
    EXPECT_EQ(window->model()->name_at(0), "B");
    EXPECT_TRUE(view->header()->isSortIndicatorShown());
    EXPECT_EQ(view->header()->sortIndicatorSection(), ip);
    QTest::mouseClick(view->header()->viewport(), Qt::LeftButton, {}, header.center());
    EXPECT_EQ(window->model()->name_at(0), "A");

    window->action(Command::ViewIcons)->trigger();
    EXPECT_TRUE(window->icon_view()->isVisible());
    EXPECT_TRUE(window->action(Command::ViewIcons)->isChecked());
    EXPECT_FALSE(window->action(Command::ViewList)->isChecked());

    window->action(Command::Info)->trigger();
    auto* info = qobject_cast<InfoWindow*>(window->open_dialog());
    ASSERT_TRUE(info);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(info));
    QTest::mouseClick(info->group(), Qt::LeftButton);
    EXPECT_FALSE(info->isVisible());
}

TEST_F(MainWindowTest, ConsolePasswordDialogWalksItsFieldsWithEnter) {
    sign_in_and_show();
    window->action(Command::ConsolePassword)->trigger();
    auto* d = qobject_cast<ConsolePasswordWindow*>(window->open_dialog());
    ASSERT_TRUE(d);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    QTest::keyClicks(d->old_field(), "kilp");
    QTest::keyClick(d->old_field(), Qt::Key_Return);
    EXPECT_TRUE(d->new_field()->hasFocus());
    QTest::keyClicks(d->new_field(), "neu");
    QTest::keyClick(d->new_field(), Qt::Key_Return);
    QTest::keyClicks(d->confirmation_field(), "neu");
    QTest::keyClick(d->confirmation_field(), Qt::Key_Return);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(console->stored_console_password(), "neu");
}

// The catalog goes in before the fixture builds the window: its texts are set when built.
struct EnglishFirst {
    testing::EnglishCatalog english;
};
class EnglishMainWindow : public EnglishFirst, public MainWindowTest {};

TEST_F(EnglishMainWindow, ListMenusAndDetailShowNoGermanText) {
    ASSERT_TRUE(english.loaded());
    sign_in_and_show();
    records({pc("PC-01"), pc("PC-02", "kilp", 0)});
    click_row(0);
    QApplication::processEvents();
    const auto left = testing::german_texts(*window);
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    // A question with the drive in it is translated whole.
    EXPECT_EQ(gui::fill_in(gui::translate("zvcons",
                                          "Soll das Laufwerk %1 auf allen markierten "
                                          "Rechnern geschützt werden?"),
                           {"D:"}),
              "Protect drive D: on all marked computers?");
}

}  // namespace
}  // namespace zv::console::qt
