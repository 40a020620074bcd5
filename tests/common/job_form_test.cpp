// The job form both editors share: the time of day, the checks in their order, the record a
// form becomes, the form a record fills, and the auto-logon form.
#include "common/job_form.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/text.h"

namespace zv {
namespace {

TEST(JobForm, TimeOfDayHasOneRule) {
    struct Case {
        const char* text;
        std::optional<int> minutes;
    };
    const Case cases[] = {
        {"22:00", 22 * 60}, {"7:05", 7 * 60 + 5}, {"9:5", 9 * 60 + 5}, {"7:30", 7 * 60 + 30},
        {"00:00", 0},       {"23:59", 1439},      {"24:00", {}},       {"12:60", {}},
        {"", {}},           {"12", {}},           {"ab:cd", {}},       {"12:3x", {}},
        {"123:00", {}},     {"07-30", {}},        {"  :  ", {}},       {"07:305", {}},
        {"7_:3_", {}},      {":30", {}},          {"12:", {}},
    };
    for (const auto& c : cases) {
        const auto t = parse_time_of_day(c.text);
        ASSERT_EQ(t.has_value(), c.minutes.has_value()) << c.text;
        if (t) {
            EXPECT_NEAR(*t * 1440, *c.minutes, 1e-6) << c.text;
        }
    }
    EXPECT_EQ(time_of_day_text((6 * 60 + 5) / 1440.0), "06:05");
    EXPECT_EQ(time_of_day_text(1e300), "00:00");
}

TEST(JobForm, ChecksComeInOneOrder) {
    const auto exists = [](const std::string& p) { return p == "/bin/da"; };
    struct Case {
        const char* what;
        std::string run, user, password, name, start;
        bool run_once;
        std::optional<JobFormError> error;
    };
    const Case cases[] = {
        {"program without password", "/bin/da", "PC\\u", "", "Job", "07:30", false,
         JobFormError::logon_incomplete},
        {"program without user, no name", "/bin/fehlt", "", "pw", "", "x", false,
         JobFormError::logon_incomplete},
        {"only a user", "", "PC\\u", "", "Job", "07:30", false, JobFormError::account_incomplete},
        {"only a password", "", "", "pw", "Job", "07:30", false, JobFormError::account_incomplete},
        {"missing file before no name", "/bin/fehlt", "u", "pw", "", "07:30", false,
         JobFormError::file_missing},
        {"no name", "", "", "", "", "07:30", false, JobFormError::no_name},
        {"reserved name", "", "", "", "##Autologin##", "07:30", false, JobFormError::reserved_name},
        {"bad time", "", "", "", "Job", "25:00", false, JobFormError::bad_time},
        {"run once needs no time", "", "", "", "Job", "", true, std::nullopt},
        {"good", "/bin/da", "u", "pw", "Job", "9:5", false, std::nullopt},
    };
    for (const auto& c : cases) {
        JobForm f;
        f.run = c.run;
        f.user = c.user;
        f.password = c.password;
        f.name = c.name;
        f.start_time = c.start;
        f.run_once = c.run_once;
        EXPECT_EQ(check_job_form(f, exists), c.error) << c.what;
    }
    // Without a file check (the console) the program is not looked for.
    JobForm remote;
    remote.name = "Job";
    remote.run = "/nur/dort";
    remote.user = "u";
    remote.password = "pw";
    remote.start_time = "07:30";
    EXPECT_EQ(check_job_form(remote), std::nullopt);
    EXPECT_EQ(job_form_message(JobFormError::no_name).text, "Fehler: Keine Bezeichnung angegeben.");
    EXPECT_EQ(job_form_message(JobFormError::account_incomplete).caption,
              "Benutzerdaten unvollständig");
}

JobForm monthly_form() {
    JobForm f;
    f.name = "Prüfung";
    f.run = "/opt/pruefen";
    f.params = "-q";
    f.user = "RAUM1\\lehrer";
    f.password = "pw";
    f.interval = ScheduleInterval::monthly;
    f.start_time = "6:5";
    f.duration = 3;
    f.lock = true;
    f.job_end = 2;
    f.every_n_days = 4;
    f.weekdays = 0x81;  // a bit above Sunday is no day
    f.monthly_by_day = false;
    f.ordinal = 1;
    f.weekday = 1;
    f.summary = "Übersicht";
    return f;
}

TEST(JobForm, RecordIsFreshAndHoldsEveryField) {
    const TSched r = job_record(monthly_form(), 46000.5);
    TSched want;
    want.id = -1;
    want.createdate = 46000.5;
    want.name =
        "Pr\xFC"
        "fung";
    want.run = "/opt/pruefen";
    want.runparas = "-q";
    want.activ = true;
    want.stime = (6 * 60 + 5) / 1440.0;
    want.runtime = 3;
    want.runtyp = 2;
    want.timetxt =
        "\xDC"
        "bersicht";
    want.xday = 4;
    want.rundays = 0x01;
    want.dayofmonth = -1;
    want.runmonth = 0x02 | 0x20;  // the second Tuesday
    want.usrname = "RAUM1\\lehrer";
    want.passwd = "pw";
    want.autologin = true;
    want.shutdown = 2;
    want.lock = true;
    EXPECT_EQ(r, want);

    // Run once: the time-out and the last run go with it; a hidden time-out is not stored.
    JobForm once = monthly_form();
    once.run_once = true;
    once.timeout = 45;
    const TSched o = job_record(once, 46000.5);
    EXPECT_TRUE(o.runonce);
    EXPECT_EQ(o.Timeout, 45u);
    EXPECT_EQ(o.lastacdate, 46000.5);
    JobForm regular = monthly_form();
    regular.timeout = 45;
    EXPECT_EQ(job_record(regular, 1).Timeout, 0u);
}

TEST(JobForm, RecordAndFormRoundTrip) {
    const JobForm f = monthly_form();
    JobForm back;
    fill_job_form(back, job_record(f, 1));
    EXPECT_EQ(back.name, f.name);
    EXPECT_EQ(back.start_time, "06:05");
    EXPECT_EQ(back.interval, f.interval);
    EXPECT_FALSE(back.monthly_by_day);
    EXPECT_EQ(back.ordinal, 1);
    EXPECT_EQ(back.weekday, 1);
    EXPECT_EQ(back.job_end, 2);
    EXPECT_EQ(back.summary, f.summary);
    EXPECT_EQ(back.weekdays, 0x01u);
}

TEST(JobForm, RecordFillsControlsWithinTheirRanges) {
    struct Case {
        const char* what;
        void (*set)(TSched&);
        void (*check)(const JobForm&);
    };
    const Case cases[] = {
        {"highest ordinal and weekday bits", [](TSched& j) { j.runmonth = 0x0C | 0x30; },
         [](const JobForm& f) {
             EXPECT_FALSE(f.monthly_by_day);
             EXPECT_EQ(f.ordinal, 3);
             EXPECT_EQ(f.weekday, 1);
         }},
        {"weekday bits only", [](TSched& j) { j.runmonth = 0x40; },
         [](const JobForm& f) {
             EXPECT_EQ(f.ordinal, 0);
             EXPECT_EQ(f.weekday, 2);
         }},
        {"every 0th day", [](TSched& j) { j.xday = 0; },
         [](const JobForm& f) { EXPECT_EQ(f.every_n_days, 1); }},
        {"day 40", [](TSched& j) { j.dayofmonth = 40; },
         [](const JobForm& f) { EXPECT_EQ(f.day_of_month, 31); }},
        {"duration 9", [](TSched& j) { j.runtime = 9; },
         [](const JobForm& f) { EXPECT_EQ(f.duration, 6); }},
        {"until done stays", [](TSched& j) { j.runtime = 6; },
         [](const JobForm& f) { EXPECT_EQ(f.duration, 6); }},
        {"interval 5", [](TSched& j) { j.runtyp = 5; },
         [](const JobForm& f) { EXPECT_EQ(f.interval, ScheduleInterval::monthly); }},
        {"no after-job action", [](TSched& j) { j.shutdown = 0; },
         [](const JobForm& f) { EXPECT_EQ(f.job_end, 0); }},
        {"run once time-out",
         [](TSched& j) {
             j.runonce = true;
             j.Timeout = 5000;
         },
         [](const JobForm& f) {
             EXPECT_TRUE(f.run_once);
             EXPECT_EQ(f.timeout, 120);
         }},
    };
    for (const auto& c : cases) {
        TSched j;
        j.xday = 1;
        j.dayofmonth = 1;
        j.shutdown = 1;
        c.set(j);
        JobForm f;
        fill_job_form(f, j);
        SCOPED_TRACE(c.what);
        c.check(f);
    }
    // What the record does not set keeps what the form held.
    JobForm kept;
    kept.day_of_month = 17;
    kept.ordinal = 2;
    TSched by_weekday;
    by_weekday.dayofmonth = -1;
    fill_job_form(kept, by_weekday);
    EXPECT_EQ(kept.day_of_month, 17);
    EXPECT_EQ(kept.ordinal, 2);
    EXPECT_TRUE(kept.monthly_by_day);
}

TEST(JobForm, AutologonRecordChangesInPlace) {
    AutologonForm a;
    a.enabled = true;
    a.no_cad = true;
    a.show_user = true;
    a.shown_user = "Schüler";
    a.user = "kiosk";
    a.password = "pw";
    a.domain = "RAUM1";
    EXPECT_EQ(a.bits(), kAlogonOn | kAlogonNoCad | kAlogonShowUser);

    TSched r;
    r.id = 4;
    r.activ = true;
    r.lastacdate = 9;
    r.ResStr1 = "bleibt";
    fill_autologon_record(r, a, 46000.25);
    EXPECT_EQ(r.id, 4);
    EXPECT_EQ(r.ResStr1, "bleibt");
    EXPECT_EQ(r.name, kAutologinJobName);
    EXPECT_FALSE(r.activ);
    EXPECT_EQ(r.lastacdate, 0);
    EXPECT_EQ(r.createdate, 46000.25);
    EXPECT_EQ(r.rundays, a.bits());
    EXPECT_EQ(r.timetxt,
              "Sch\xFC"
              "ler");
    EXPECT_EQ(r.usrname, "kiosk");
    EXPECT_EQ(r.runparas, "RAUM1");

    const AutologonForm back = autologon_form(r);
    EXPECT_EQ(back.bits(), a.bits());
    EXPECT_EQ(back.shown_user, a.shown_user);
    EXPECT_EQ(back.password, a.password);
    EXPECT_EQ(back.domain, a.domain);
}

}  // namespace
}  // namespace zv
