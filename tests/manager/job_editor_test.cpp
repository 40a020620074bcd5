// The job editor's fields, checks, texts and rules, without a window.
#include <gtest/gtest.h>

#include "tests/manager/job_fixture.h"

namespace zv::manager {
namespace {

class JobEditor : public ::testing::Test {
  protected:
    JobPc pc;
    JobEditorPresenter ed{pc.deps()};
    void SetUp() override { ed.open(); }
    const JobFields& f() const { return ed.state().fields; }
    // A complete job the checks accept.
    void fill_valid(const std::string& name = "Backup") {
        ed.new_job();
        ed.set_name(name);
        ed.set_run("/opt/tools/backup");
        ed.set_user("pc01\\admin");
        ed.set_password("geheim");
    }
};

// ---- Texts of the tree -----------------------------------------------------------------

TEST(JobTree, NodeAndLineTexts) {
    TSched j = JobPc::job("Backup");
    EXPECT_EQ(job_node_text(j), "\"Backup\" Um 22:00 täglich für 2 Stunden, ab dem 12.05.2014");
    auto l = job_detail_lines(j);
    const std::array<std::string, 7> want = {"Benutzer:  pc01\\admin",
                                             "Anwendung: /opt/tools/backup --all",
                                             "Startzeit: 22:00:00",
                                             "Dauer: 2 Stunden",
                                             "Letze Ausführung: Job wurde noch nie ausgeführt.",
                                             "Computer:  Nach Jobende ausschalten.",
                                             "Sicherheit:  Tastur und Maus werden nicht gesperrt."};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(l[i].text, want[i]) << i;
    EXPECT_EQ(l[5].icon, JobIcon::power_off);
    EXPECT_EQ(l[6].icon, JobIcon::unlocked);

    // The other branch of every line.
    j.usrname.clear();
    j.run.clear();
    j.runonce = true;
    j.runtime = 6;
    j.lastacdate = *encode_date_time({2014, 3, 7, 10, 0, 0, 0});
    j.shutdown = 2;
    j.lock = true;
    j.name = utf8_to_ansi("Prüfung");
    EXPECT_EQ(job_node_text(j).substr(0, 10), "\"Prüfung\"");
    l = job_detail_lines(j);
    const std::array<std::string, 7> other = {"Benutzer:  *Unbekannt*",
                                              "Anwendung: *Unbekannt*",
                                              "Startzeit: Bei Rechnerstart.",
                                              "Dauer: bis Prozess beendet",
                                              "Letze Ausführung: 07.Mär.2014",
                                              "Computer:  Nach Jobende neustarten.",
                                              "Sicherheit:  Tastur und Maus werden gesperrt."};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(l[i].text, other[i]) << i;
    EXPECT_EQ(l[5].icon, JobIcon::restart);
    j.shutdown = 0;
    EXPECT_EQ(job_detail_lines(j)[5].text, "");
}

// ---- Opening, new, header, change tracking ----------------------------------------------

TEST_F(JobEditor, OpensWithResetFieldsAndListInFront) {
    const auto& s = ed.state();
    EXPECT_FALSE(s.details_visible);
    EXPECT_EQ(s.front, Front::jobs);
    EXPECT_FALSE(s.save_enabled);
    EXPECT_EQ(f().start_time, "21:59");
    EXPECT_TRUE(f().active);
    EXPECT_EQ(f().job_end, 1);
    EXPECT_EQ(f().duration, 0);
    EXPECT_TRUE(f().monthly_by_day);
    EXPECT_FALSE(f().timeout_visible());
    EXPECT_EQ(f().summary, "Um 21:59 täglich für 1 Stunde, ab dem 12.05.2014");
    EXPECT_FALSE(ed.reload_pending());
}

TEST_F(JobEditor, NewHeaderAndChangeTracking) {
    ed.new_job();
    EXPECT_TRUE(ed.state().details_visible);
    EXPECT_EQ(ed.state().header, "Neuer Job");
    EXPECT_EQ(f().name, "Neuer Job");
    EXPECT_TRUE(ed.reload_pending());  // "Neu" alone counts
    ed.set_name("Defrag");
    EXPECT_EQ(ed.state().header, "Defrag (Aktiv)");
    ed.set_active(false);
    EXPECT_EQ(ed.state().header, "Defrag (Inaktiv)");

    // Editing fills without counting as a change; any field then enables "Speichern".
    pc.store(Tda({JobPc::job("Backup")}));
    ed.open();
    ed.select(0, 3);
    ed.edit();
    EXPECT_EQ(ed.state().header, "Backup");
    EXPECT_FALSE(ed.state().save_enabled);
    ed.set_lock(true);
    EXPECT_TRUE(ed.state().save_enabled);
}

// ---- Schedule summary ---------------------------------------------------------------------

TEST_F(JobEditor, SummaryFollowsTheControls) {
    struct Case {
        const char* what;
        std::function<void(JobEditorPresenter&)> set;
        const char* summary;
    };
    const Case cases[] = {
        {"daily", [](auto&) {}, "Um 22:00 täglich für 1 Stunde, ab dem 12.05.2014"},
        {"every third day", [](auto& e) { e.set_every_n_days(3); },
         "Um 22:00 alle 3 Tage für 1 Stunde, ab dem 12.05.2014"},
        {"weekly Mo Fr",
         [](auto& e) {
             e.set_interval(1);
             e.set_weekday_checked(0, true);
             e.set_weekday_checked(4, true);
             e.set_duration(1);
         },
         "Um 22:00 jeden Mo, Fr für 2 Stunden, ab dem 12.05.2014"},
        {"monthly on the 15th",
         [](auto& e) {
             e.set_interval(2);
             e.set_day_of_month(15);
         },
         "Um 22:00 am 15. Tag des Monats für 1 Stunde, ab dem 12.05.2014"},
        {"second Tuesday",
         [](auto& e) {
             e.set_interval(2);
             e.set_monthly_by_day(false);
             e.set_ordinal(1);
             e.set_weekday(1);
         },
         "Um 22:00 jeden Monat am zweiten Di für 1 Stunde, ab dem 12.05.2014"},
        {"until done", [](auto& e) { e.set_duration(6); },
         "Um 22:00 täglich bis Prozess beendet, ab dem 12.05.2014"},
        {"run once",
         [](auto& e) {
             e.set_interval(1);
             e.set_run_once(true);
         },
         "Einmalig bei Rechnerstart täglich bis Prozess beendet, ab dem 12.05.2014"},
    };
    for (const auto& c : cases) {
        ed.new_job();
        ed.set_start_time("22:00");
        c.set(ed);
        EXPECT_EQ(f().summary, c.summary) << c.what;
        EXPECT_TRUE(ed.state().save_enabled) << c.what;
    }
}

// ---- Run once -------------------------------------------------------------------------------

TEST_F(JobEditor, RunOnceSwitchesTheScheduleControls) {
    ed.new_job();
    ed.set_interval(2);
    ed.set_duration(3);
    ed.set_run_once(true);
    EXPECT_EQ(f().interval, ScheduleInterval::daily);
    EXPECT_FALSE(f().interval_enabled());
    EXPECT_FALSE(f().start_time_visible());
    EXPECT_EQ(f().duration, 6);
    EXPECT_FALSE(f().duration_enabled());
    EXPECT_TRUE(f().timeout_visible());
    ed.set_duration(2);  // disabled: no effect
    ed.set_interval(1);
    EXPECT_EQ(f().duration, 6);
    EXPECT_EQ(f().interval, ScheduleInterval::daily);
    ed.set_timeout(3);
    EXPECT_EQ(f().timeout, 5);
    ed.set_timeout(45);

    ed.set_name("Einmal");
    ASSERT_TRUE(ed.save());
    const TSched r = pc.stored()[0];
    EXPECT_TRUE(r.runonce);
    EXPECT_EQ(r.runtime, 6);
    EXPECT_EQ(r.runtyp, 0);
    EXPECT_EQ(r.Timeout, 45u);
    EXPECT_DOUBLE_EQ(r.lastacdate, *to_tdatetime(pc.clock.now()));

    // Edited again: the same state; unchecking gives "1 Stunde" back.
    ed.select(0);
    ed.edit();
    EXPECT_TRUE(f().run_once);
    EXPECT_EQ(f().timeout, 45);
    EXPECT_FALSE(f().start_time_visible());
    ed.set_run_once(false);
    EXPECT_EQ(f().duration, 0);
    EXPECT_TRUE(f().interval_enabled());
    EXPECT_FALSE(f().timeout_visible());
    EXPECT_EQ(f().summary.rfind("Um ", 0), 0u);
}

// ---- Saving ---------------------------------------------------------------------------------

TEST_F(JobEditor, SaveChecks) {
    struct Case {
        const char* what;
        std::string run, user, password, name, start = "22:00";
        std::string caption, text;  // empty: saved
    };
    const std::string missing_account =
        "Anmeldedaten sind unvollständig. Bitte überprüfen Sie Anmeldenamen und Kennwort\n"
        "unter dem die Anwendung ausgeführt werden soll.";
    const Case cases[] = {
        {"program without user", "/opt/tools/backup", "", "pw", "A", "22:00",
         "Fehlerhafte Anmeldedaten", missing_account},
        {"program without password", "/opt/tools/backup", "u", "", "A", "22:00",
         "Fehlerhafte Anmeldedaten", missing_account},
        {"user alone", "", "u", "", "A", "22:00", "Benutzerdaten unvollständig",
         "Benutzerdaten unvollständig!"},
        {"password alone", "", "", "pw", "A", "22:00", "Benutzerdaten unvollständig",
         "Benutzerdaten unvollständig!"},
        {"no such file", "/opt/none", "u", "pw", "A", "22:00", "Fehler",
         "Fehler: Angegebene Datei nicht gefunden! Bitte überprüfen Sie den Pfad."},
        {"file checked before the name", "/opt/none", "u", "pw", "", "22:00", "Fehler",
         "Fehler: Angegebene Datei nicht gefunden! Bitte überprüfen Sie den Pfad."},
        {"no name", "", "", "", "", "22:00", "Fehler", "Fehler: Keine Bezeichnung angegeben."},
        {"reserved name", "", "", "", "##Autologin##", "22:00", "Fehler",
         "Fehler: Diese Bezeichnung ist für die automatische Anmeldung reserviert."},
        {"no time", "", "", "", "A", "2x:00", "Fehler", "'2x:00' ist keine gültige Uhrzeit."},
        {"no program, no account", "", "", "", "A", "22:00", "", ""},
        {"everything", "/opt/tools/backup", "u", "pw", "A", "22:00", "", ""},
    };
    for (const auto& c : cases) {
        pc.dialogs.shown.clear();
        ed.open();
        ed.new_job();
        ed.set_run(c.run);
        ed.set_user(c.user);
        ed.set_password(c.password);
        ed.set_name(c.name);
        ed.set_start_time(c.start);
        const bool saved = ed.save();
        if (c.caption.empty()) {
            EXPECT_TRUE(saved) << c.what;
            EXPECT_TRUE(pc.dialogs.shown.empty()) << c.what;
            EXPECT_FALSE(ed.state().details_visible) << c.what;
            EXPECT_FALSE(ed.state().save_enabled) << c.what;
            continue;
        }
        EXPECT_FALSE(saved) << c.what;
        ASSERT_EQ(pc.dialogs.shown.size(), 1u) << c.what;
        EXPECT_EQ(pc.dialogs.shown[0].caption, c.caption) << c.what;
        EXPECT_EQ(pc.dialogs.shown[0].text, c.text) << c.what;
        EXPECT_EQ(pc.dialogs.shown[0].icon, gui::Icon::error) << c.what;
        EXPECT_TRUE(ed.state().details_visible) << c.what;
    }
    EXPECT_EQ(pc.stored().size(), 2u);  // the two that passed
}

TEST_F(JobEditor, SavedRecordHoldsEveryField) {
    ed.new_job();
    ed.set_name("Wöchentlich");
    ed.set_run("/opt/tools/backup");
    ed.set_params("-q");
    ed.set_user("pc01\\admin");
    ed.set_password("geheim");
    ed.set_start_time("07:30");
    ed.set_interval(1);
    ed.set_weekday_checked(0, true);
    ed.set_weekday_checked(6, true);
    ed.set_every_n_days(4);
    ed.set_duration(1);
    ed.set_lock(true);
    ed.set_job_end(2);
    ASSERT_TRUE(ed.save());
    const Tda list = pc.stored();
    ASSERT_EQ(list.size(), 1u);
    const TSched& r = list[0];
    EXPECT_EQ(r.name, utf8_to_ansi("Wöchentlich"));
    EXPECT_EQ(r.run, "/opt/tools/backup");
    EXPECT_EQ(r.runparas, "-q");
    EXPECT_EQ(r.usrname, "pc01\\admin");
    EXPECT_EQ(r.passwd, "geheim");
    EXPECT_TRUE(r.autologin);
    EXPECT_TRUE(r.activ);
    EXPECT_NEAR(r.stime * 1440, 7 * 60 + 30, 1e-6);
    EXPECT_EQ(r.runtyp, 1);
    EXPECT_EQ(r.rundays, 1 + 64);
    EXPECT_EQ(r.xday, 4);
    EXPECT_EQ(r.runtime, 1);
    EXPECT_TRUE(r.lock);
    EXPECT_EQ(r.shutdown, 2);
    EXPECT_EQ(r.dayofmonth, 1);
    EXPECT_EQ(r.runmonth, 0);
    EXPECT_FALSE(r.runonce);
    EXPECT_EQ(r.lastacdate, 0);
    EXPECT_EQ(r.JobDone, false);
    EXPECT_DOUBLE_EQ(r.createdate, *to_tdatetime(pc.clock.now()));
    EXPECT_EQ(r.timetxt, utf8_to_ansi("Um 07:30 jeden Mo, So für 2 Stunden, ab dem 12.05.2014"));
    // The new node is selected and shows the job.
    ASSERT_TRUE(ed.state().selected.has_value());
    EXPECT_EQ(job_node_text(ed.state().nodes[*ed.state().selected].job),
              "\"Wöchentlich\" Um 07:30 jeden Mo, So für 2 Stunden, ab dem 12.05.2014");
}

TEST_F(JobEditor, SecondTuesdayStoredAndShownAgain) {
    fill_valid("Monat");
    ed.set_interval(2);
    ed.set_monthly_by_day(false);
    ed.set_ordinal(1);
    ed.set_weekday(1);
    ASSERT_TRUE(ed.save());
    EXPECT_EQ(pc.stored()[0].runmonth, 34);
    EXPECT_EQ(pc.stored()[0].dayofmonth, -1);

    ed.open();
    ed.select(0, 5);
    ed.edit();
    EXPECT_EQ(f().interval, ScheduleInterval::monthly);
    EXPECT_FALSE(f().monthly_by_day);
    EXPECT_EQ(f().ordinal, 1);
    EXPECT_EQ(f().weekday, 1);
}

TEST_F(JobEditor, NewAddsAndSelectedLineReplacesItsJob) {
    pc.store(Tda({JobPc::job("Eins"), JobPc::alogon("kiosk"), JobPc::job("Zwei")}));
    ed.open();
    ASSERT_EQ(ed.state().nodes.size(), 3u);
    EXPECT_TRUE(ed.state().nodes[1].hidden());

    fill_valid("Drei");
    ASSERT_TRUE(ed.save());
    EXPECT_EQ(pc.stored().size(), 4u);
    EXPECT_EQ(pc.stored()[3].name, "Drei");
    EXPECT_EQ(pc.stored()[3].id, -1);  // a new record

    ed.select(2, 4);  // a line of "Zwei"
    ed.edit();
    EXPECT_EQ(f().name, "Zwei");
    ed.set_name("Zwei neu");
    ASSERT_TRUE(ed.save());
    const Tda list = pc.stored();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[2].name, "Zwei neu");
    EXPECT_EQ(list[2].id, 2);
    EXPECT_EQ(list[1].name, "##Autologin##");  // untouched, still in place
}

TEST_F(JobEditor, ActivateDeleteAndCurrentUser) {
    pc.store(Tda({JobPc::job("Eins"), JobPc::job("Zwei")}));
    ed.open();
    ed.select(1, 2);
    ed.set_selected_active(false);
    EXPECT_FALSE(pc.stored()[1].activ);
    EXPECT_TRUE(ed.reload_pending());

    // "Nein" is the default: nothing goes.
    ed.remove_selected(true);
    ASSERT_EQ(pc.dialogs.shown.size(), 1u);
    EXPECT_EQ(pc.dialogs.shown[0].caption, "Entfernen");
    EXPECT_EQ(pc.dialogs.shown[0].text, "Soll der Job wirklich entfernt werden?");
    EXPECT_EQ(pc.dialogs.shown[0].preselected, gui::Answer::no);
    EXPECT_EQ(pc.dialogs.shown[0].icon, gui::Icon::question);
    EXPECT_EQ(ed.state().nodes.size(), 2u);

    // The Delete key removes only from the tree; "Löschen" stores.
    pc.dialogs.answer(gui::Answer::yes);
    ed.remove_selected(false);
    EXPECT_EQ(ed.state().nodes.size(), 1u);
    EXPECT_EQ(pc.stored().size(), 2u);
    ed.select(0);
    pc.dialogs.answer(gui::Answer::yes);
    ed.remove_selected(true);
    EXPECT_TRUE(ed.state().nodes.empty());
    EXPECT_TRUE(pc.stored().empty());

    ed.new_job();
    ed.fill_current_user();
    EXPECT_EQ(f().user, "pc01\\lehrer");
    pc.files.answer("/opt/tools/backup");
    ed.browse();
    EXPECT_EQ(f().run, "/opt/tools/backup");
    EXPECT_EQ(pc.files.calls.back().request.caption, "Anwendung suchen...");
}

}  // namespace
}  // namespace zv::manager
