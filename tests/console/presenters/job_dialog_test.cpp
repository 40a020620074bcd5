// The console's job dialog: new and change mode, live texts, the checks before storing and
// the record it stores.
#include <cstdlib>

#include "platform/system_info.h"
#include "tests/console/job_fixture.h"

namespace zv::console::test {
namespace {

class JobDialogTest : public ::testing::Test {
  protected:
    JobDialogPresenter make() {
        return JobDialogPresenter(
            {dialogs, files, clock, [] { return std::string("RAUM1\\lehrer"); }}, jobs,
            [this] { ++stores; });
    }
    testing::ScriptedDialogs dialogs;
    testing::ScriptedFileDialogs files;
    testing::ManualClock clock{local_time(2026, 12, 11, 22, 0)};
    Tda jobs;
    int stores = 0;
};

TEST_F(JobDialogTest, NewModeStartsWithItsDefaultsAndKeepsTheLastUser) {
    JobDialogState previous;
    previous.user = "RAUM1\\lehrer";
    previous.password = "alt";
    previous.run = "/alt";
    previous.interval = ScheduleInterval::monthly;
    previous.weekdays = 0x7F;
    previous.lock = true;
    previous.job_end = 2;
    auto d = make();
    d.open_new(previous);
    const JobDialogState& s = d.state();
    EXPECT_FALSE(d.change_mode());
    EXPECT_EQ(s.caption, "Neuer Job (Aktiv)");
    EXPECT_EQ(s.name, "Neuer Job");
    EXPECT_EQ(s.user, "RAUM1\\lehrer");
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(s.run, "");
    EXPECT_EQ(s.start_time, "22:00");
    EXPECT_EQ(s.interval, ScheduleInterval::daily);
    EXPECT_EQ(s.weekdays, 1u);
    EXPECT_TRUE(s.active);
    EXPECT_FALSE(s.lock);
    EXPECT_TRUE(s.power_off());
    EXPECT_TRUE(s.monthly_by_day);
    EXPECT_EQ(s.summary, "Um 22:00 täglich für 1 Stunde, ab dem 11.12.2026");
}

TEST_F(JobDialogTest, ScheduleTextFollowsTheControls) {
    struct Case {
        const char* what;
        std::function<void(JobDialogPresenter&)> set;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"weekly Mo+Mi 07:30 2h",
         [](JobDialogPresenter& d) {
             d.set_interval(ScheduleInterval::weekly);
             d.set_weekday_ticked(2, true);
             d.set_start_time("07:30");
             d.set_duration(1);
         },
         "Um 07:30 jeden Mo, Mi für 2 Stunden, ab dem 11.12.2026"},
        {"every 3 days", [](JobDialogPresenter& d) { d.set_every_n_days(3); },
         "Um 22:00 alle 3 Tage für 1 Stunde, ab dem 11.12.2026"},
        {"monthly on day 15",
         [](JobDialogPresenter& d) {
             d.set_interval(ScheduleInterval::monthly);
             d.set_day_of_month(15);
         },
         "Um 22:00 am 15. Tag des Monats für 1 Stunde, ab dem 11.12.2026"},
        {"monthly second Tuesday",
         [](JobDialogPresenter& d) {
             d.set_interval(ScheduleInterval::monthly);
             d.set_monthly_by_day(false);
             d.set_ordinal(1);
             d.set_weekday(1);
             d.set_duration(5);
         },
         "Um 22:00 jeden Monat am zweiten Di für 6 Stunden, ab dem 11.12.2026"},
    };
    for (const auto& c : cases) {
        auto d = make();
        d.open_new({});
        c.set(d);
        EXPECT_EQ(d.state().summary, c.text) << c.what;
    }
}

TEST_F(JobDialogTest, CaptionFollowsNameAndActiveBox) {
    auto d = make();
    d.open_new({});
    d.set_name("Virenscan");
    EXPECT_EQ(d.state().caption, "Virenscan (Aktiv)");
    d.set_active(false);
    EXPECT_EQ(d.state().caption, "Virenscan (Inaktiv)");
    d.fill_current_user();
    EXPECT_EQ(d.state().user, "RAUM1\\lehrer");
}

TEST_F(JobDialogTest, ChecksStopStoringWithTheirMessage) {
    struct Case {
        const char* run;
        const char* user;
        const char* password;
        const char* name;
        const char* start;
        const char* caption;
        const char* text;
    };
    const Case cases[] = {
        {"/bin/x", "", "pw", "Job", "07:30", "Fehlerhafte Anmeldedaten",
         "Anmeldedaten sind unvollständig. Bitte überprüfen Sie Anmeldenamen und Kennwort\nunter "
         "dem die "
         "Anwendung ausgeführt werden soll."},
        {"/bin/x", "PC\\u", "", "Job", "07:30", "Fehlerhafte Anmeldedaten",
         "Anmeldedaten sind unvollständig. Bitte überprüfen Sie Anmeldenamen und Kennwort\nunter "
         "dem die "
         "Anwendung ausgeführt werden soll."},
        {"", "PC\\u", "", "Job", "07:30", "Benutzerdaten unvollständig",
         "Benutzerdaten unvollständig!"},
        {"", "", "pw", "Job", "07:30", "Benutzerdaten unvollständig",
         "Benutzerdaten unvollständig!"},
        {"", "", "", "", "07:30", "Fehler", "Fehler: Keine Bezeichnung angegeben."},
        {"", "", "", "Job", "25:00", "Fehler", "'25:00' ist keine gültige Zeit"},
        {"", "", "", "Job", "7_:3_", "Fehler", "'7_:3_' ist keine gültige Zeit"},
    };
    for (const auto& c : cases) {
        dialogs.shown.clear();
        auto d = make();
        d.open_new({});
        d.set_run(c.run);
        d.set_user(c.user);
        d.set_password(c.password);
        d.set_name(c.name);
        d.set_start_time(c.start);
        EXPECT_FALSE(d.store()) << c.text;
        ASSERT_EQ(dialogs.shown.size(), 1u) << c.text;
        EXPECT_EQ(dialogs.shown[0].caption, c.caption);
        EXPECT_EQ(dialogs.shown[0].text, c.text);
        EXPECT_EQ(dialogs.shown[0].icon, gui::Icon::error);
    }
    EXPECT_TRUE(jobs.empty());
    EXPECT_EQ(stores, 0);
}

TEST_F(JobDialogTest, StoresAFreshRecordFromEveryControl) {
    jobs.push_back(sample_job("Erster", 1));
    auto d = make();
    d.open_new({});
    d.set_name("Wöchentliche Pflege");
    d.set_run("/usr/bin/pflege");
    d.set_params("-a");
    d.set_user("RAUM1\\lehrer");
    d.set_password("pw");
    d.set_interval(ScheduleInterval::weekly);
    d.set_weekday_ticked(4, true);
    d.set_start_time("07:30");
    d.set_duration(2);
    d.set_power_off(false);
    d.set_lock(true);
    d.set_every_n_days(5);
    ASSERT_TRUE(d.store());
    ASSERT_EQ(jobs.size(), 2u);
    const TSched& j = jobs[1];
    EXPECT_EQ(j.id, 1);
    EXPECT_EQ(d.job_id(), 1);
    EXPECT_DOUBLE_EQ(j.createdate, *to_tdatetime(clock.now()));
    EXPECT_EQ(j.lastacdate, 0);
    EXPECT_EQ(ansi_to_utf8(j.name), "Wöchentliche Pflege");
    EXPECT_EQ(j.name,
              "W\xF6"
              "chentliche Pflege");  // records keep Windows-1252
    EXPECT_EQ(j.run, "/usr/bin/pflege");
    EXPECT_EQ(j.runparas, "-a");
    EXPECT_TRUE(j.activ);
    EXPECT_DOUBLE_EQ(j.stime, (7 * 60 + 30) / 1440.0);
    EXPECT_EQ(j.runtime, 2);
    EXPECT_EQ(j.runtyp, 1);
    EXPECT_EQ(ansi_to_utf8(j.timetxt), "Um 07:30 jeden Mo, Fr für 3 Stunden, ab dem 11.12.2026");
    EXPECT_EQ(j.xday, 5);
    EXPECT_EQ(j.rundays, 0x11);
    EXPECT_EQ(j.dayofmonth, 1);
    EXPECT_EQ(j.runmonth, 0);
    EXPECT_EQ(j.usrname, "RAUM1\\lehrer");
    EXPECT_EQ(j.passwd, "pw");
    EXPECT_TRUE(j.autologin);
    EXPECT_EQ(j.shutdown, 2);
    EXPECT_TRUE(j.lock);
    EXPECT_EQ(stores, 1);
}

TEST_F(JobDialogTest, ChangingAManagerJobFillsEveryControlAndClearsWhatItDoesNotShow) {
    TSched m = sample_job("Beim Start", 3);
    m.runonce = true;
    m.Timeout = 90;
    m.shutdown = 0;
    m.runtyp = 2;
    m.dayofmonth = -1;
    m.runmonth = 0x0C | 0x30;  // highest bits: the fourth, Tuesday
    m.stime = (6 * 60 + 5) / 1440.0;
    m.runtime = 3;
    m.rundays = 0x05;
    m.lock = true;
    m.ResStr1 = "x";
    m.lastacdate = 46000;
    m.timetxt = "Einmalig bei Rechnerstart";
    jobs.push_back(sample_job("Erster", 1));
    jobs.push_back(m);
    jobs[1].id = 1;
    auto d = make();
    d.open_new({});
    ASSERT_TRUE(d.open_change(1));
    const JobDialogState& s = d.state();
    EXPECT_EQ(s.caption, "Beim Start (Aktiv)");
    EXPECT_EQ(s.interval, ScheduleInterval::monthly);
    EXPECT_FALSE(s.monthly_by_day);
    EXPECT_EQ(s.ordinal, 3);
    EXPECT_EQ(s.weekday, 1);
    EXPECT_EQ(s.start_time, "06:05");
    EXPECT_EQ(s.duration, 3);
    EXPECT_EQ(s.weekdays, 0x05u);
    EXPECT_FALSE(s.power_off());
    EXPECT_TRUE(s.lock);
    EXPECT_EQ(s.user, "PC01\\admin");
    EXPECT_EQ(s.password, "geheim");
    EXPECT_EQ(s.summary, "Einmalig bei Rechnerstart");  // kept until a schedule control moves

    ASSERT_TRUE(d.store());
    ASSERT_EQ(jobs.size(), 2u);
    const TSched& j = jobs[1];
    EXPECT_EQ(j.id, 1);
    EXPECT_FALSE(j.runonce);
    EXPECT_EQ(j.Timeout, 0u);
    EXPECT_EQ(j.shutdown, 2);
    EXPECT_EQ(j.ResStr1, "");
    EXPECT_EQ(j.lastacdate, 0);
    EXPECT_EQ(j.runmonth, 0x08 | 0x20);
    EXPECT_EQ(j.dayofmonth, -1);
    EXPECT_EQ(j.timetxt, "Einmalig bei Rechnerstart");
    EXPECT_EQ(jobs[0], sample_job("Erster", 1));
}

TEST_F(JobDialogTest, SecondAmBitsDoNotCarryOverToTheNextJob) {
    auto first = make();
    first.open_new({});
    first.set_name("Erster Montag");
    first.set_interval(ScheduleInterval::monthly);
    first.set_monthly_by_day(false);
    ASSERT_TRUE(first.store());
    auto second = make();
    second.open_new(first.state());
    second.set_name("Zweiter Dienstag");
    second.set_interval(ScheduleInterval::monthly);
    second.set_monthly_by_day(false);
    second.set_ordinal(1);
    second.set_weekday(1);
    ASSERT_TRUE(second.store());
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].runmonth, 0x01 | 0x10);
    EXPECT_EQ(jobs[1].runmonth, 0x02 | 0x20);
    EXPECT_EQ(jobs[1].dayofmonth, -1);
}

TEST_F(JobDialogTest, ApplyingTwiceChangesTheSameJob) {
    jobs.push_back(sample_job("Erster", 1));
    auto d = make();
    d.open_new({});
    d.set_name("Neu");
    ASSERT_TRUE(d.store());
    EXPECT_TRUE(d.change_mode());
    d.set_name("Neu umbenannt");
    clock.advance(std::chrono::minutes(1));
    ASSERT_TRUE(d.store());
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].name, "Neu umbenannt");
    EXPECT_DOUBLE_EQ(jobs[1].createdate, *to_tdatetime(clock.now()));
    EXPECT_EQ(stores, 2);
}

TEST(JobDialogTexts, DateTimeText) {
    EXPECT_EQ(date_time_text(*encode_date_time({2026, 3, 4, 5, 6, 7, 0})), "04.03.2026 05:06:07");
}

TEST(JobDialogTexts, CurrentUserIsDomainBackslashLogin) {
    const char* old_user = std::getenv("USER");
    const std::string saved = old_user ? old_user : "";
    ::setenv("USER", "lehrer", 1);
    ::setenv("USERDOMAIN", "SCHULE", 1);
    EXPECT_EQ(current_console_user(), "SCHULE\\lehrer");
    ::unsetenv("USERDOMAIN");
    EXPECT_EQ(current_console_user(), platform::computer_name() + "\\lehrer");
    if (old_user)
        ::setenv("USER", saved.c_str(), 1);
    else
        ::unsetenv("USER");
}

}  // namespace
}  // namespace zv::console::test
