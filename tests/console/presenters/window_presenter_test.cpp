#include "console/presenters/window_presenter.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "common/md5.h"
#include "console/presenters/database_presenter.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"

namespace zv::console {
namespace {

using gui::Answer;

// ---- comparison, dates ----------------------------------------------------------------------

struct CompareCase {
    const char* a;
    const char* b;
    int picture_a, picture_b;
    int expected;  // sign
};

TEST(CompareCells, OrdersLikeTheList) {
    const CompareCase cases[] = {
        {"10.0.0.2", "10.0.0.10", -1, -1, -1},
        {"192.168.1.9", "192.168.1.10", -1, -1, -1},
        {"PC2", "PC10", -1, -1, -1},
        {"PC10", "PC2", -1, -1, 1},
        {"15.01.2026", "01.02.2026", -1, -1, -1},  // dates, not digit runs
        {"13.12.2026 09:00:00", "13.12.2026 10:00:00", -1, -1, -1},
        {"a", "B", -1, -1, -1},  // alphabetical before case
        {"a", "A", -1, -1, -1},
        {"PC", "PC1", -1, -1, -1},  // a prefix sorts first
        {"PC01", "PC1", 2, 0, 1},   // same value: the picture decides
        {"PC01", "PC1", -1, -1, 0},
        {"same", "same", 0, 2, 0},  // equal texts are equal
        {"99999999999999999999", "100000000000000000000", -1, -1, -1},
        {"", "x", -1, -1, -1},
    };
    for (const auto& c : cases) {
        const int r = compare_cells(c.a, c.b, c.picture_a, c.picture_b);
        EXPECT_EQ((r > 0) - (r < 0), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(ShortDate, ReadsOnlyRealDates) {
    EXPECT_EQ(parse_short_date("01.01.1970"), 0);
    EXPECT_EQ(parse_short_date("2.1.1970 01:00"), 86400 + 3600);
    EXPECT_EQ(parse_short_date("29.02.2024"), parse_short_date("28.02.2024").value() + 86400);
    for (const char* bad : {"29.02.2026", "31.04.2026", "1.1.26", "12.12.2026 24:00",
                            "12.12.2026 10:0", "12.12.2026x", "10.0.0.1", "", "00.01.2026"})
        EXPECT_FALSE(parse_short_date(bad)) << bad;
}

// ---- columns and sorting ------------------------------------------------------------------

ListRow row(const std::string& name, const std::string& ip,
            StatusPicture p = StatusPicture::Unknown) {
    ListRow r;
    r.name = name;
    r.cells[StationListModel::index(Column::Name)] = name;
    r.cells[StationListModel::index(Column::Address)] = ip;
    r.picture = p;
    return r;
}

std::vector<std::string> names(const StationListModel& m) {
    std::vector<std::string> out;
    for (const auto& r : m.rows()) out.push_back(r.name);
    return out;
}

TEST(StationListModel, ColumnWidthsAfterStartAndToggles) {
    StationListModel m;
    m.set_start_widths(1000);
    struct {
        Column c;
        bool shown;
        int width;
    } const start[] = {
        {Column::Name, true, 120},    {Column::Status, true, 90},
        {Column::Address, true, 110}, {Column::Mac, false, 0},
        {Column::Version, true, 90},  {Column::Authenticated, true, 100},
        {Column::LastSeen, false, 0}, {Column::Hint, true, 1000 - 510 - 5},
    };
    for (const auto& s : start) {
        EXPECT_EQ(m.shown(s.c), s.shown) << column_specs()[StationListModel::index(s.c)].title;
        EXPECT_EQ(m.width(s.c), s.width) << column_specs()[StationListModel::index(s.c)].title;
    }
    // Hidden and shown again, "Version" gets its shown width, not the start width.
    m.toggle_column(Column::Version);
    EXPECT_FALSE(m.shown(Column::Version));
    EXPECT_EQ(m.width(Column::Version), 0);
    m.toggle_column(Column::Version);
    EXPECT_EQ(m.width(Column::Version), 80);
    m.toggle_column(Column::Mac);
    EXPECT_EQ(m.width(Column::Mac), 160);
    m.toggle_column(Column::LastSeen);
    EXPECT_EQ(m.width(Column::LastSeen), 140);
    // A narrow list still leaves "Hinweis" readable.
    StationListModel narrow;
    narrow.set_start_widths(300);
    EXPECT_EQ(narrow.width(Column::Hint), 100);
}

TEST(StationListModel, OneSortedColumnCyclingAscendingDescending) {
    StationListModel m;
    m.reset({row("PC10", "10.0.0.10"), row("PC2", "10.0.0.2"), row("PC3", "10.0.0.3")});
    m.sort_by(Column::Address);
    EXPECT_EQ(names(m), (std::vector<std::string>{"PC2", "PC3", "PC10"}));
    EXPECT_EQ(m.sort_order(Column::Address), SortOrder::Ascending);
    m.sort_by(Column::Address);
    EXPECT_EQ(names(m), (std::vector<std::string>{"PC10", "PC3", "PC2"}));
    EXPECT_EQ(m.sort_order(Column::Address), SortOrder::Descending);
    m.sort_by(Column::Name);
    EXPECT_EQ(m.sort_order(Column::Address), SortOrder::None);
    EXPECT_EQ(m.sorted_column(), Column::Name);
    EXPECT_EQ(names(m), (std::vector<std::string>{"PC2", "PC3", "PC10"}));
    // A new row joins at its place in the order; a changed row keeps its place and index.
    m.update(row("PC1", "10.0.0.99"));
    EXPECT_EQ(names(m), (std::vector<std::string>{"PC1", "PC2", "PC3", "PC10"}));
    EXPECT_EQ(m.find("PC10"), 3);
    m.update(row("PC2", "10.0.0.1"));
    EXPECT_EQ(m.find("PC2"), 1);
    m.remove({"PC1", "nope"});
    EXPECT_EQ(m.find("PC2"), 0);
    EXPECT_EQ(m.find("PC10"), 2);
}

// ---- detail panel -------------------------------------------------------------------------

TEST(DetailPanel, DriveAndUsbLines) {
    struct Case {
        const char* drives;
        std::int32_t usb;
        std::vector<std::pair<std::string, DetailPicture>> lines;
    };
    const auto U = DetailPicture::Usb;
    const Case cases[] = {
        {"C:2;D:1;",
         2,
         {{"C:", DetailPicture::DriveMode2}, {"D:", DetailPicture::DriveMode1}, {"Level-2", U}}},
        {"C:0;E:3;",
         0,
         {{"C:", DetailPicture::DriveUnprotected},
          {"E:", DetailPicture::DriveUnprotected},
          {"Level-0", U}}},
        {"", 3, {{"Level-3", U}}},
        {"C:2;;D:1",
         99,
         {{"C:", DetailPicture::DriveMode2}, {"D:", DetailPicture::DriveMode1}, {"", U}}},
        {"C:", -1, {{"C:", DetailPicture::DriveUnprotected}, {"", U}}},
    };
    for (const auto& c : cases) {
        TStatusRecord r;
        r.drive_list = c.drives;
        r.usb_level = c.usb;
        const auto d = detail_panel_of(r);
        std::vector<std::pair<std::string, DetailPicture>> got;
        for (const auto& l : d.lines) got.emplace_back(l.caption, l.picture);
        EXPECT_EQ(got, c.lines) << c.drives;
    }
    TStatusRecord r;
    for (auto [state, text, prot] :
         {std::tuple{1, "PC ist geschützt", std::optional<bool>(true)},
          std::tuple{0, "PC ist ungeschützt", std::optional<bool>(false)},
          std::tuple{99, "", std::optional<bool>()}}) {
        r.protection_state = state;
        EXPECT_EQ(detail_panel_of(r).text, text);
        EXPECT_EQ(detail_panel_of(r).pc_protected, prot);
    }
}

// ---- start-up -----------------------------------------------------------------------------

TEST(Startup, ChecksInOrderAndSaysWhy) {
    struct Case {
        bool only, admin, db;
        StartupOutcome outcome;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {true, true, true, StartupOutcome::Run, {}},
        {false,
         false,
         true,
         StartupOutcome::AlreadyRunning,
         {"Anwendung wurde bereitsgestartet...!"}},
        {true,
         false,
         true,
         StartupOutcome::NotAdministrator,
         {"Sie verfügen nicht über genügend Rechte. Melden Sie sich bitte als Administrator an."}},
        {true, true, false, StartupOutcome::NoDatabase, {}},
    };
    for (const auto& c : cases) {
        testing::ScriptedDialogs d;
        int db_opened = 0;
        const auto out = run_startup({[&] { return c.only; }, [&] { return c.admin; },
                                      [&] {
                                          ++db_opened;
                                          return c.db;
                                      }},
                                     d);
        EXPECT_EQ(out, c.outcome);
        EXPECT_EQ(d.texts(), c.texts);
        EXPECT_EQ(db_opened, c.only && c.admin ? 1 : 0);
    }
}

// ---- the presenter over a real console ---------------------------------------------------

class RecordingRemote : public RemoteActions {
  public:
    void open_scheduler(const ListSelection& s) override { calls.emplace_back("scheduler", s); }
    void remote_update(const ListSelection& s) override { calls.emplace_back("update", s); }
    void fetch_log(const ListSelection& s) override { calls.emplace_back("log", s); }
    std::vector<std::pair<std::string, ListSelection>> calls;
};

class RecordingHost : public WindowHost {
  public:
    void close_window() override { log.push_back("close"); }
    void show_view_mode(ViewMode m) override {
        log.push_back(m == ViewMode::List ? "list" : "icons");
    }
    void unmark_all() override { log.push_back("unmark"); }
    void mark_all() override { log.push_back("mark all"); }
    void open_add_group() override { log.push_back("add group"); }
    void open_rename_group(const std::string& old) override { log.push_back("rename " + old); }
    void open_new_password() override { log.push_back("new password"); }
    void open_console_password() override { log.push_back("console password"); }
    void open_info() override { log.push_back("info"); }
    std::optional<std::string> ask_authentication() override {
        log.push_back("authenticate");
        return typed;
    }
    void groups_changed() override {}
    void detail_changed() override {}
    void menus_changed() override {}
    std::vector<std::string> log;
    std::optional<std::string> typed;
};

TStatusRecord pc(const std::string& name, const std::string& password = "kilp",
                 std::int32_t state = 1) {
    TStatusRecord r;
    r.computer_name = name;
    r.station_address = "127.0.0.1";
    r.product_version = "Build-510";
    r.protection_state = state;
    r.password_digest = md5_hex(password);
    r.drive_list = "C:2;D:1;";
    r.usb_level = 1;
    return r;
}

class WindowPresenterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings.database = tmp.path() / "stations.db";
        settings.reply_address = "127.0.0.1";
        settings.status_broadcast = {"127.0.0.1", 9};  // discard: nothing listens
        settings.listener.address = "127.0.0.1";
        settings.listener.port = 0;
        settings.arp = [](const std::string&) { return std::optional<Mac>(); };
        console = std::make_unique<Console>(settings, clock, &presenter);
        presenter.attach(*console, &remote, &host);
        dialogs.answer(Answer::yes);  // create the database
        ASSERT_TRUE(DatabasePresenter(*console, dialogs).open());
        SignInPresenter sign_in(*console, dialogs);
        sign_in.open();
        sign_in.typed = "kilp";
        ASSERT_TRUE(sign_in.sign_in());
        std::string why;
        ASSERT_TRUE(presenter.show(800, &why)) << why;
        drain();
        dialogs.shown.clear();
    }
    void TearDown() override {
        if (console) console->close();
    }
    // What the window thread would run next.
    void drain() {
        while (!posted.empty()) {
            auto f = std::move(posted.front());
            posted.pop_front();
            f();
        }
    }
    void record(const TStatusRecord& r) {
        console->apply_status_record(r);
        drain();
    }

    zv::test::TempDir tmp;
    ConsoleSettings settings;
    testing::ScriptedDialogs dialogs;
    testing::ManualClock clock;
    std::deque<std::function<void()>> posted;
    WindowPresenter presenter{dialogs,
                              [this](std::function<void()> f) { posted.push_back(std::move(f)); }};
    RecordingRemote remote;
    RecordingHost host;
    std::unique_ptr<Console> console;
};

TEST_F(WindowPresenterTest, SignInWrongThenRightAuthenticatesMatchingPcs) {
    record(pc("PC1", "kilp"));
    record(pc("PC2", "other"));
    SignInPresenter s(*console, dialogs);
    s.open();
    s.typed = "KILP";
    EXPECT_FALSE(s.sign_in());
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Kennwort ungültig!"});
    EXPECT_TRUE(s.typed.empty());
    s.typed = "kilp";
    EXPECT_TRUE(s.sign_in());
    drain();
    const auto& rows = presenter.model().rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].cells[StationListModel::index(Column::Authenticated)], "Ja");
    EXPECT_EQ(rows[1].cells[StationListModel::index(Column::Authenticated)], "Nein");
}

TEST_F(WindowPresenterTest, RecordsOfAnotherGroupChangeNoVisibleRow) {
    record(pc("PC1"));
    record(pc("PC2"));
    presenter.add_group("Raum 1");
    drain();
    presenter.set_marked({"PC2"});
    ASSERT_TRUE(presenter.drop_on_group(1));
    drain();
    EXPECT_EQ(names(presenter.model()), std::vector<std::string>{"PC1"});
    auto changed = pc("PC2", "kilp", 0);
    record(changed);
    EXPECT_EQ(names(presenter.model()), std::vector<std::string>{"PC1"});
    // A record sent while its group was on show but applied after the user switched.
    presenter.group_clicked(1);
    ASSERT_EQ(names(presenter.model()), std::vector<std::string>{"PC2"});
    console->apply_status_record(changed);
    presenter.group_clicked(0);
    drain();
    EXPECT_EQ(names(presenter.model()), std::vector<std::string>{"PC1"});
    // Dropping onto the group on show is no move (the rows would only vanish).
    presenter.set_marked({"PC1"});
    EXPECT_FALSE(presenter.drop_on_group(0));
}

TEST_F(WindowPresenterTest, SelectingARowFillsTheDetailAndOffersTheLinesPopup) {
    record(pc("PC1"));
    record(pc("PC2", "other"));
    presenter.set_marked({"PC1"});
    EXPECT_FALSE(presenter.row_clicked("PC1"));
    ASSERT_EQ(presenter.detail().lines.size(), 3u);
    EXPECT_EQ(presenter.detail().text, "PC ist geschützt");
    EXPECT_EQ(presenter.detail_popup(), DetailPopup::None);
    presenter.detail_line_clicked(1);
    EXPECT_EQ(presenter.detail_popup(), DetailPopup::Drive);
    ASSERT_EQ(presenter.detail_popup_entries().size(), 2u);
    dialogs.answer(Answer::no);
    presenter.trigger(Command::ProtectDrive);
    EXPECT_EQ(dialogs.texts().back(),
              "Soll das Laufwerk D: auf allen markierten Rechnern geschützt werden?");
    presenter.detail_line_clicked(2);
    EXPECT_EQ(presenter.detail_popup(), DetailPopup::Usb);
    ASSERT_EQ(presenter.detail_popup_entries().at(0).submenu.size(), 4u);
    dialogs.answer(Answer::no);
    presenter.trigger(Command::UsbLevel, 3);
    EXPECT_EQ(dialogs.texts().back(),
              "Soll der gewählte USB-Schutzlevel-3 auf allen markierten Rechnern gesetzt werden?");

    // An unauthenticated row asks; the right password authenticates and fills the panel.
    dialogs.shown.clear();
    presenter.set_marked({"PC2"});
    host.typed = "other";
    dialogs.answer(Answer::yes);
    EXPECT_TRUE(presenter.row_clicked("PC2"));
    drain();
    EXPECT_EQ(host.log.back(), "authenticate");
    EXPECT_EQ(presenter.focused(), "PC2");
    EXPECT_EQ(presenter.detail().lines.size(), 3u);
    EXPECT_EQ(presenter.model().rows()[1].cells[StationListModel::index(Column::Authenticated)],
              "Ja");
}

TEST_F(WindowPresenterTest, ActionsAskFirstAndRemoteActionsGetTheListsView) {
    record(pc("B"));
    record(pc("A"));
    record(pc("C"));
    presenter.trigger(Command::Restart);
    EXPECT_EQ(dialogs.shown.back().caption, "Keine PCs markiert");
    presenter.set_marked({"C", "B"});
    dialogs.answer(Answer::no);
    presenter.trigger(Command::PowerOff);
    EXPECT_EQ(dialogs.shown.back().text, "Sollen alle markierten Rechner ausgeschaltet werden?");
    dialogs.answer(Answer::yes);
    presenter.trigger(Command::NewPassword);
    EXPECT_EQ(host.log.back(), "new password");

    presenter.row_clicked("C");
    presenter.trigger(Command::RemoteUpdate);
    presenter.trigger(Command::FetchLog);
    presenter.trigger(Command::OpenScheduler);
    ASSERT_EQ(remote.calls.size(), 3u);
    EXPECT_EQ(remote.calls[0].first, "update");
    EXPECT_EQ(remote.calls[1].first, "log");
    EXPECT_EQ(remote.calls[2].first, "scheduler");
    const auto& s = remote.calls[0].second;
    EXPECT_EQ(s.focused, "C");
    EXPECT_EQ(s.marked, (std::vector<std::string>{"B", "C"}));  // list order, not click order
    EXPECT_EQ(s.rows, (std::vector<std::string>{"B", "A", "C"}));

    // Delete asks; Yes removes the marked rows and their focus.
    dialogs.answer(Answer::yes);
    presenter.delete_key_in_stations();
    drain();
    EXPECT_EQ(names(presenter.model()), std::vector<std::string>{"A"});
    EXPECT_TRUE(presenter.focused().empty());
    EXPECT_TRUE(presenter.detail().empty());
}

TEST_F(WindowPresenterTest, WithoutFileSideTheRemoteEntriesDoNothing) {
    WindowPresenter bare(dialogs, [](std::function<void()> f) { f(); });
    bare.attach(*console, nullptr, nullptr);
    bare.trigger(Command::RemoteUpdate);
    bare.trigger(Command::FetchLog);
    bare.trigger(Command::Info);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(WindowPresenterTest, SilentRowsAreTintedAfterThreePollsOfTheSession) {
    record(pc("PC1"));
    record(pc("PC2"));
    presenter.trigger(Command::Refresh);  // a new session: nobody has answered it yet
    record(pc("PC1"));
    for (int i = 0; i < 2; ++i) console->broadcast_status();
    drain();
    for (const auto& r : presenter.model().rows()) EXPECT_FALSE(r.silent) << r.name;
    console->broadcast_status();
    drain();
    ASSERT_EQ(presenter.model().rows().size(), 2u);
    EXPECT_FALSE(presenter.model().rows()[0].silent);
    EXPECT_TRUE(presenter.model().rows()[1].silent);
    record(pc("PC2"));  // answers late: the tint goes
    EXPECT_FALSE(presenter.model().rows()[1].silent);
    EXPECT_FALSE(
        presenter.model().rows()[1].cells[StationListModel::index(Column::LastSeen)].empty());
}

TEST_F(WindowPresenterTest, ConsolePasswordChange) {
    struct Case {
        const char *old_pw, *new_pw, *confirm;
        bool closes;
        const char* message;
        const char* stored_after;
    };
    const Case cases[] = {
        {"kilp", "", "", false,
         "Kennwortinformationen sind nicht vollständig.\nBitte füllen Sie alle Felder aus.",
         "kilp"},
        {"kilp", "neu", "", false,
         "Kennwortinformationen sind nicht vollständig.\nBitte füllen Sie alle Felder aus.",
         "kilp"},
        {"falsch", "neu", "neu", false, "Bitte geben Sie das korrekte alte Kennwort ein.", "kilp"},
        {"kilp", "neu", "neu2", false,
         "Kennwörter stimmen nicht überein.\nBitte wiederholen Sie die Eingabe!", "kilp"},
        {"kilp", "neu", "neu", true, nullptr, "neu"},
        // The session's copy moved with it: the old one no longer counts.
        {"kilp", "x", "x", false, "Bitte geben Sie das korrekte alte Kennwort ein.", "neu"},
    };
    ConsolePasswordDialog d(*console, dialogs);
    for (const auto& c : cases) {
        dialogs.shown.clear();
        d.open();
        d.old_password = c.old_pw;
        d.new_password = c.new_pw;
        d.confirmation = c.confirm;
        EXPECT_EQ(d.enter(ConsolePasswordDialog::Field::Confirmation), c.closes) << c.new_pw;
        if (c.message) {
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].text, c.message);
            EXPECT_EQ(dialogs.shown[0].caption, "Fehler");
            EXPECT_TRUE(dialogs.shown[0].system_modal);
        } else {
            EXPECT_TRUE(dialogs.shown.empty());
        }
        EXPECT_EQ(console->stored_console_password(), c.stored_after);
    }
    EXPECT_EQ(console->session_password(), "neu");
    EXPECT_TRUE(console->digest_known(md5_hex("neu")));
    // Enter walks the fields before it saves.
    d.open();
    EXPECT_FALSE(d.enter(ConsolePasswordDialog::Field::Old));
    EXPECT_EQ(d.focus, ConsolePasswordDialog::Field::New);
    EXPECT_FALSE(d.enter(ConsolePasswordDialog::Field::New));
    EXPECT_EQ(d.focus, ConsolePasswordDialog::Field::Confirmation);
}

TEST_F(WindowPresenterTest, MenusHoldEveryEntryAndToggleColumns) {
    const auto menus = presenter.main_menu();
    ASSERT_EQ(menus.size(), 6u);
    std::map<std::string, const MenuEntry*> by_text;
    std::function<void(const std::vector<MenuEntry>&)> walk =
        [&](const std::vector<MenuEntry>& es) {
            for (const auto& e : es) {
                if (!e.separator()) by_text[e.text] = &e;
                walk(e.submenu);
            }
        };
    for (const auto& m : menus) walk(m.entries);
    ASSERT_TRUE(by_text.count("&zorvik Remoteupdate"));
    EXPECT_EQ(by_text["&zorvik Remoteupdate"]->shortcut, "Ctrl+U");
    ASSERT_TRUE(by_text.count("Dienst&protokoll holen"));
    EXPECT_EQ(by_text["Dienst&protokoll holen"]->shortcut, "Ctrl+L");
    EXPECT_FALSE(by_text["&Zeitplaner öffnen..."]->visible);
    EXPECT_FALSE(by_text["Gruppe nach &oben"]->visible);
    EXPECT_TRUE(by_text["&Liste"]->checked);
    EXPECT_FALSE(by_text["&MAC-Adresse"]->checked);
    EXPECT_FALSE(by_text["&zuletzt gesehen"]->checked);
    EXPECT_TRUE(by_text["&Version"]->checked);

    presenter.trigger(Command::ToggleColumn, static_cast<int>(Column::Mac));
    presenter.trigger(Command::ViewIcons);
    walk(presenter.main_menu()[1].entries);
    const auto view = presenter.main_menu()[1].entries;
    EXPECT_TRUE(view[1].checked);
    EXPECT_FALSE(view[0].checked);
    EXPECT_TRUE(view[3].submenu[StationListModel::index(Column::Mac)].checked);
    EXPECT_EQ(host.log.back(), "icons");

    // Renaming unsortiert is refused by the core; another group opens the dialog.
    presenter.trigger(Command::RenameGroup);
    EXPECT_EQ(host.log.back(), "icons");
    presenter.add_group("Raum 1");
    drain();
    presenter.group_clicked(1);
    presenter.trigger(Command::RenameGroup);
    EXPECT_EQ(host.log.back(), "rename Raum 1");
}

}  // namespace
}  // namespace zv::console
