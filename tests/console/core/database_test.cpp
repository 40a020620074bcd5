// The station database and the station table over a real SQLite file: the template, the
// schema with its cascade, the position column, and every group and station operation with
// the messages it shows.
#include "console/core/station_db.h"
#include "stores/sqlite.h"
#include "testing/files.h"
#include "tests/console/console_fixture.h"

namespace zv::console::test {
namespace {

// Reads the file the way another program would.
std::vector<std::vector<std::string>> query(const std::filesystem::path& file,
                                            const std::string& sql) {
    auto db = platform::Database::open(file, platform::OpenMode::ReadOnly);
    EXPECT_TRUE(db) << (db ? "" : db.error().message);
    std::vector<std::vector<std::string>> out;
    if (!db) return out;
    auto st = db->prepare(sql);
    EXPECT_TRUE(st) << (st ? "" : st.error().message);
    if (!st) return out;
    for (;;) {
        auto row = st->step();
        if (!row || !*row) break;
        std::vector<std::string> r;
        for (int c = 0; c < 8; ++c) {
            if (st->is_null(c))
                r.push_back("NULL");
            else
                r.push_back(st->text(c));
        }
        while (!r.empty() && r.back() == "NULL") r.pop_back();
        out.push_back(r);
    }
    return out;
}

using Rows = std::vector<std::vector<std::string>>;

class DatabaseTest : public ConsoleTest {
  protected:
    Rows stations() {
        return query(
            settings.database,
            R"(SELECT "idRaum", "Rechnername", "IP-Adresse", "MAC-Adresse", "Version" FROM "Station" ORDER BY "idStationen")");
    }
    Rows group_rows() {
        return query(settings.database,
                     R"(SELECT "idRaum", "Raumname", "POS" FROM "Räume" ORDER BY "idRaum")");
    }
    void add_groups(std::initializer_list<const char*> names) {
        for (const char* n : names) ASSERT_TRUE(groups->add(n)) << n;
    }
    void select(const std::string& group) {
        const auto list = console->group_list();
        const auto it = std::find(list.begin(), list.end(), group);
        ASSERT_NE(it, list.end()) << group;
        console->select_group(static_cast<int>(it - list.begin()));
    }
};

TEST_F(DatabaseTest, DecliningTheNewDatabaseWritesNothingEvenAtClose) {
    dialogs.answer(gui::Answer::no);
    EXPECT_FALSE(database->open());
    EXPECT_TRUE(console->creation_declined());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, "Datenbankfehler");
    EXPECT_EQ(dialogs.shown[0].text,
              "Datenbank wurde nicht gefunden! Soll eine neue Datenbank erstellt werden?");
    EXPECT_EQ(dialogs.shown[0].icon, gui::Icon::warning);
    console->close();
    EXPECT_FALSE(std::filesystem::exists(settings.database));
}

TEST_F(DatabaseTest, TemplateHoldsThePasswordAndUnsortiertAndGainsThePositionColumn) {
    open_and_show();
    EXPECT_EQ(query(settings.database, R"(SELECT "idPass", "Password" FROM "Pass")"),
              (Rows{{"1", "kilp"}}));
    EXPECT_EQ(group_rows(), (Rows{{"6", "unsortiert"}}));  // POS added at run time, empty
    EXPECT_TRUE(stations().empty());
    EXPECT_EQ(console->group_list(), std::vector<std::string>{"unsortiert"});
    EXPECT_EQ(console->stored_console_password(), "kilp");
    EXPECT_EQ(
        std::filesystem::status(settings.database).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "the password inside is the owner's alone";
    EXPECT_EQ(query(settings.database,
                    "SELECT COUNT(*) FROM pragma_table_info('Räume') WHERE name = 'POS'"),
              (Rows{{"1"}}));
}

TEST_F(DatabaseTest, TemplateThatCannotBeWrittenSaysSoAndOpensNothing) {
    ASSERT_TRUE(zv::test::write_text(tmp.path() / "file", "x"));
    settings.database = tmp.path() / "file" / "stations.db";  // a folder that cannot exist
    make_console();
    dialogs.answer(gui::Answer::yes);
    EXPECT_FALSE(database->open());
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].icon, gui::Icon::error);
    EXPECT_NE(dialogs.shown[1].text.find("Datenbank konnte nicht erstellt werden"),
              std::string::npos);
    console->close();  // nothing to save, nothing thrown
}

TEST_F(DatabaseTest, FirstRecordAddsARowInUnsortiertLaterRecordsAskArpForTheMac) {
    open_and_show();
    console->apply_status_record(pc("PC-1"));
    EXPECT_EQ(stations(), (Rows{{"6", "PC-1", "10.9.9.9", "00-1a-2b-3c-4d-5e", "Build-510"}}));
    auto e = console->station("PC-1");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->group, "unsortiert");
    EXPECT_EQ(e->record.room, "unsortiert");
    EXPECT_EQ(e->record.authenticated, 1);  // "kilp" signed in
    EXPECT_EQ(view.added, std::vector<std::string>{"PC-1"});

    // Known now: the MAC comes from ARP (upper case), or is emptied when ARP has none.
    arp_table["10.9.9.9"] = {0x00, 0xAA, 0xbb, 0x01, 0x02, 0x03};
    auto next = pc("PC-1", "anders", 1);
    next.mac_address = "ff-ff-ff-ff-ff-ff";
    console->apply_status_record(next);
    e = console->station("PC-1");
    EXPECT_EQ(e->record.mac_address, "00-AA-BB-01-02-03");
    EXPECT_EQ(e->record.protection_state, 1);
    EXPECT_EQ(e->record.authenticated, 0) << "a digest not in the list clears the flag";
    arp_table.clear();
    console->apply_status_record(pc("PC-1"));
    EXPECT_EQ(console->station("PC-1")->record.mac_address, "");
    EXPECT_EQ(stations().size(), 1u) << "a known station adds no row";

    console->close();  // the table is saved: the empty MAC too
    EXPECT_EQ(stations(), (Rows{{"6", "PC-1", "10.9.9.9", "", "Build-510"}}));
}

TEST_F(DatabaseTest, LoadingGivesUnknownStatusAndLookupsFindTheLaterOfTwoNames) {
    open_and_show();
    add_groups({"Raum 1"});
    console->apply_status_record(pc("A"));
    console->apply_status_record(pc("B"));
    ASSERT_TRUE(console->move_stations({"B"}, "Raum 1"));
    console->close();
    {
        auto db = platform::Database::open(settings.database, platform::OpenMode::ReadWrite);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec(
            R"(INSERT INTO "Station" ("idRaum", "Rechnername", "IP-Adresse") VALUES (6, 'A', '10.0.0.2'))"));
        // A station whose group row vanished loads into unsortiert.
        ASSERT_TRUE(
            db->exec(R"(INSERT INTO "Station" ("idRaum", "Rechnername") VALUES (NULL, 'C'))"));
    }
    make_console();
    ASSERT_TRUE(database->open());
    std::string why;
    ASSERT_TRUE(console->show(&why)) << why;
    const auto all = console->stations();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(console->find_station("A"), 2);
    EXPECT_EQ(console->station("A")->record.station_address, "10.0.0.2");
    EXPECT_EQ(console->station("B")->group, "Raum 1");
    EXPECT_EQ(console->station("C")->group, "unsortiert");
    for (const auto& e : all) {
        EXPECT_EQ(e.record.protection_state, 99);
        EXPECT_EQ(e.record.authenticated, 0);
    }
    EXPECT_EQ(console->find_station("nobody"), -1);
}

TEST_F(DatabaseTest, GroupNamesLongerThanTheRoomSlotKeepTheirStations) {
    open_and_show();
    const std::string long_name = "Physik und Chemie Raum 3";  // 24 characters
    add_groups({long_name.c_str()});
    console->apply_status_record(pc("PC-1"));
    ASSERT_TRUE(console->move_stations({"PC-1"}, long_name));
    const auto e = console->station("PC-1");
    EXPECT_EQ(e->record.room, long_name.substr(0, 20));
    EXPECT_EQ(console->stations_of_group(long_name), std::vector<std::string>{"PC-1"});
}

TEST_F(DatabaseTest, AddingGroupsRefusesDuplicatesAndStoresTheirPositions) {
    open_and_show();
    add_groups({"B", "A", ""});  // an empty name is accepted
    EXPECT_EQ(console->group_list(), (std::vector<std::string>{"unsortiert", "B", "A", ""}));
    EXPECT_EQ(group_rows(),
              (Rows{{"6", "unsortiert"}, {"7", "B", "1"}, {"8", "A", "2"}, {"9", "", "3"}}));
    for (const char* dup : {"unsortiert", "A"}) {
        dialogs.shown.clear();
        EXPECT_FALSE(groups->add(dup)) << dup;
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].caption, "Doppelter Raum");
        EXPECT_EQ(dialogs.shown[0].text, "Es gibt bereits einen Raum mit diesem Namen.");
        EXPECT_EQ(dialogs.shown[0].icon, gui::Icon::error);
    }
    EXPECT_FALSE(groups->add("a") == false) << "names compare case-sensitively";
    // Quotes and SQL in a name are just text.
    const std::string odd = R"(x"); DROP TABLE "Station"; --)";
    EXPECT_TRUE(groups->add(odd));
    EXPECT_EQ(console->group_list().back(), odd);
    EXPECT_TRUE(stations().empty());
}

TEST_F(DatabaseTest, MovingGroupsRenumbersAndSurvivesARestart) {
    open_and_show();
    add_groups({"A", "B", "C"});
    struct Step {
        const char* select;
        bool up;
        std::vector<std::string> expect;
        const char* message;  // nullptr: none
    };
    const Step steps[] = {
        {"C", true, {"unsortiert", "A", "C", "B"}, nullptr},
        {"C", true, {"unsortiert", "C", "A", "B"}, nullptr},
        {"C", true, {"unsortiert", "C", "A", "B"}, nullptr},   // position 1 up: nothing
        {"B", false, {"unsortiert", "C", "A", "B"}, nullptr},  // last down: nothing
        {"A", false, {"unsortiert", "C", "B", "A"}, nullptr},
        {"unsortiert",
         true,
         {"unsortiert", "C", "B", "A"},
         "Die Gruppe \"unsortiert\" kann nicht verschoben werden."},
        {"unsortiert",
         false,
         {"unsortiert", "C", "B", "A"},
         "Die Gruppe \"unsortiert\" kann nicht verschoben werden."},
    };
    for (const auto& s : steps) {
        select(s.select);
        dialogs.shown.clear();
        if (s.up)
            groups->move_selected(Direction::Up);
        else
            groups->move_selected(Direction::Down);
        EXPECT_EQ(console->group_list(), s.expect) << s.select << (s.up ? " up" : " down");
        if (s.message) {
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].text, s.message);
            EXPECT_EQ(dialogs.shown[0].caption, "Verschieben nicht möglich!");
            EXPECT_EQ(dialogs.shown[0].icon, gui::Icon::warning);
        } else {
            EXPECT_TRUE(dialogs.shown.empty());
        }
    }
    console->close();
    make_console();
    ASSERT_TRUE(database->open());
    console->build_group_list();
    EXPECT_EQ(console->group_list(), (std::vector<std::string>{"unsortiert", "C", "B", "A"}));
}

TEST_F(DatabaseTest, RenamingUnsortiertIsRefusedAVanishedRowKeepsTheDialogOpen) {
    open_and_show();
    add_groups({"A", "B"});
    console->apply_status_record(pc("PC-1"));
    ASSERT_TRUE(console->move_stations({"PC-1"}, "A"));

    select("unsortiert");
    EXPECT_FALSE(groups->may_rename_selected());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "Wählen Sie bitte eine Gruppe aus die Sie umbenennen wollen. Die Gruppe UNSORTIERT "
              "läßt sich nicht umbenennen.");

    select("A");
    EXPECT_TRUE(groups->may_rename_selected());
    EXPECT_TRUE(groups->rename_selected("B")) << "duplicates are accepted on rename";
    EXPECT_EQ(console->station("PC-1")->group, "B");
    EXPECT_EQ(console->group_list(), (std::vector<std::string>{"unsortiert", "B", "B"}));

    // The row disappears behind the console's back.
    add_groups({"C"});
    select("C");
    {
        auto db = platform::Database::open(settings.database, platform::OpenMode::ReadWrite);
        ASSERT_TRUE(db->exec(R"(DELETE FROM "Räume" WHERE "Raumname" = 'C')"));
    }
    dialogs.shown.clear();
    EXPECT_FALSE(groups->rename_selected("D"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Raum konnte nicht umbenannt werden.");
    EXPECT_EQ(dialogs.shown[0].caption, "Fehler");
    EXPECT_TRUE(dialogs.shown[0].system_modal);
}

TEST_F(DatabaseTest, DeletingAGroupDeletesOrMovesItsStations) {
    struct Case {
        gui::Answer answer;
        Rows stations_after;
        std::vector<std::string> groups_after;
        int entries_after;
    };
    const Case cases[] = {
        {gui::Answer::cancel, {{"7", "PC-1"}, {"6", "PC-2"}}, {"unsortiert", "A"}, 2},
        {gui::Answer::yes, {{"6", "PC-2"}}, {"unsortiert"}, 1},
        {gui::Answer::no, {{"6", "PC-1"}, {"6", "PC-2"}}, {"unsortiert"}, 2},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(settings.database);
        std::filesystem::remove(settings.database.string() + "-wal");
        std::filesystem::remove(settings.database.string() + "-shm");
        make_console();
        open_and_show();
        add_groups({"A"});
        console->apply_status_record(pc("PC-1"));
        console->apply_status_record(pc("PC-2"));
        ASSERT_TRUE(console->move_stations({"PC-1"}, "A"));
        select("A");
        dialogs.answer(c.answer);
        groups->delete_selected();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].caption, "Verschieben?");
        EXPECT_EQ(dialogs.shown[0].buttons, gui::Buttons::yes_no_cancel);
        EXPECT_EQ(dialogs.shown[0].text,
                  "Sollen auch alle PCs dieser Gruppe gelöscht werden?\n\nWenn nicht, dann werden "
                  "alle PCs in Gruppe \"unsortiert\" verschoben.");
        Rows short_rows;
        for (auto r : stations()) short_rows.push_back({r[0], r[1]});
        EXPECT_EQ(short_rows, c.stations_after);
        EXPECT_EQ(console->group_list(), c.groups_after);
        EXPECT_EQ(console->stations().size(), static_cast<std::size_t>(c.entries_after));
        if (c.answer == gui::Answer::no) {
            EXPECT_EQ(console->station("PC-1")->group, "unsortiert");
        }
        console->close();
    }
    // unsortiert itself: nothing happens, nothing is asked.
    dialogs.shown.clear();
    select("unsortiert");
    groups->delete_selected();
    EXPECT_TRUE(dialogs.shown.empty());
}

// The schema itself, below the console: a group row takes its stations with it, and a group
// that still has stations keeps its id.
TEST_F(DatabaseTest, TheSchemaCascadesAGroupsDeletionToItsStations) {
    const auto file = tmp.path() / "schema.db";
    ASSERT_TRUE(StationDatabase::create_from_template(file, "kilp"));
    auto db = StationDatabase::open(file);
    ASSERT_TRUE(db) << db.error().message;
    const auto a = db->add_group("A", 1);
    const auto b = db->add_group("B", 2);
    ASSERT_TRUE(a && b);
    for (const auto& [group, name] : {std::pair{*a, "PC-1"}, {*a, "PC-2"}, {*b, "PC-3"}}) {
        StationRow row;
        row.computer_name = name;
        ASSERT_TRUE(db->add_station(group, row)) << name;
    }
    {
        auto raw = platform::Database::open(file, platform::OpenMode::ReadWrite);
        ASSERT_TRUE(raw);
        ASSERT_TRUE(raw->exec("PRAGMA foreign_keys = ON"));
        EXPECT_FALSE(raw->exec(R"(UPDATE "Räume" SET "idRaum" = 99 WHERE "Raumname" = 'B')"))
            << "a group with stations must keep its id";
    }
    ASSERT_TRUE(db->delete_groups_named("A"));
    const auto left = db->stations();
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ((*left)[0].computer_name, "PC-3");
    EXPECT_EQ((*left)[0].group_id, std::optional<std::int64_t>(*b));
}

TEST_F(DatabaseTest, DeletingAndMovingStations) {
    open_and_show();
    add_groups({"A"});
    for (const char* n : {"PC-1", "PC-2", "PC-3"}) console->apply_status_record(pc(n));

    dialogs.answer(gui::Answer::no);
    EXPECT_FALSE(commands->delete_stations({"PC-1"}));
    EXPECT_EQ(dialogs.shown.back().caption, "Rechner löschen");
    EXPECT_EQ(dialogs.shown.back().text, "Sollen alle markierten Rechner gelöscht werden?");
    EXPECT_EQ(dialogs.shown.back().preselected, gui::Answer::no);
    EXPECT_EQ(stations().size(), 3u);

    dialogs.answer(gui::Answer::yes);
    EXPECT_TRUE(commands->delete_stations({"PC-1", "nicht da"}));
    EXPECT_EQ(stations().size(), 2u);
    EXPECT_EQ(console->stations().size(), 2u);
    EXPECT_EQ(console->find_station("PC-3"), 1);
    EXPECT_EQ(view.removed, (std::vector<std::string>{"PC-1", "nicht da"}));

    view.removed.clear();
    ASSERT_TRUE(console->move_stations({"PC-2", "PC-3"}, "A"));
    EXPECT_EQ(stations()[0][0], "7");
    EXPECT_EQ(stations()[1][0], "7");
    EXPECT_EQ(view.removed.size(), 2u);
    EXPECT_EQ(view.selection_clears, 1);
    // A group without a row: nothing moves.
    EXPECT_FALSE(console->move_stations({"PC-2"}, "gibt es nicht"));
    EXPECT_EQ(console->station("PC-2")->group, "A");
}

}  // namespace
}  // namespace zv::console::test
