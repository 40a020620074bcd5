// The same form typed into the Manager's editor and into the console's job dialog gives the
// same record, byte for byte; the same record fills the same controls in both.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/console/job_fixture.h"
#include "tests/manager/job_fixture.h"

namespace zv {
namespace {

// What a user types, in the controls both editors have.
struct Typed {
    const char* what;
    std::string name, run, params, user, password;
    bool active;
    ScheduleInterval interval;
    std::string start;
    int duration;
    bool lock, power_off;
    int every_n_days;
    unsigned weekdays;
    bool by_day;
    int day, ordinal, weekday;
};

TSched typed_into_manager(const Typed& t) {
    manager::JobPc pc;
    pc.existing_files.insert(t.run);
    pc.store(Tda({manager::JobPc::job("Alt")}));
    manager::JobEditorPresenter ed{pc.deps()};
    ed.open();
    ed.select(0);
    ed.edit();
    ed.set_name(t.name);
    ed.set_active(t.active);
    ed.set_run(t.run);
    ed.set_params(t.params);
    ed.set_user(t.user);
    ed.set_password(t.password);
    ed.set_interval(static_cast<int>(t.interval));
    ed.set_start_time(t.start);
    ed.set_duration(t.duration);
    ed.set_lock(t.lock);
    ed.set_job_end(t.power_off ? 1 : 2);
    ed.set_every_n_days(t.every_n_days);
    for (int d = 0; d < 7; ++d) ed.set_weekday_checked(d, t.weekdays & (1u << d));
    ed.set_monthly_by_day(t.by_day);
    ed.set_day_of_month(t.day);
    ed.set_ordinal(t.ordinal);
    ed.set_weekday(t.weekday);
    EXPECT_TRUE(ed.save()) << t.what;
    const Tda stored = pc.stored();
    return stored.empty() ? TSched{} : stored[0];
}

TSched typed_into_console(const Typed& t, std::chrono::system_clock::time_point when) {
    testing::ScriptedDialogs dialogs;
    testing::ScriptedFileDialogs files;
    testing::ManualClock clock{when};
    Tda jobs({manager::JobPc::job("Alt")});
    console::JobDialogPresenter d({dialogs, files, clock, [] { return std::string(); }}, jobs, {});
    d.open_new({});
    EXPECT_TRUE(d.open_change(0));
    d.set_name(t.name);
    d.set_active(t.active);
    d.set_run(t.run);
    d.set_params(t.params);
    d.set_user(t.user);
    d.set_password(t.password);
    d.set_interval(t.interval);
    d.set_start_time(t.start);
    d.set_duration(t.duration);
    d.set_lock(t.lock);
    d.set_power_off(t.power_off);
    d.set_every_n_days(t.every_n_days);
    for (int day = 0; day < 7; ++day) d.set_weekday_ticked(day, t.weekdays & (1u << day));
    d.set_monthly_by_day(t.by_day);
    d.set_day_of_month(t.day);
    d.set_ordinal(t.ordinal);
    d.set_weekday(t.weekday);
    EXPECT_TRUE(d.store()) << t.what;
    return jobs[0];
}

TEST(JobEditors, SameFormGivesTheSameRecordInBoth) {
    const Typed cases[] = {
        {"daily, every third day, one-digit time", "Sicherung", "/opt/tools/backup", "--all",
         "pc01\\admin", "geheim", true, ScheduleInterval::daily, "9:5", 0, false, true, 3, 0, true,
         1, 0, 0},
        {"weekly Mo and Fr, restart, locked", "Wöchentlich", "/opt/pflege", "-a", "RAUM1\\lehrer",
         "pw", true, ScheduleInterval::weekly, "07:30", 1, true, false, 1, 0x11, true, 1, 0, 0},
        {"monthly on day 15, inactive", "Monatlich", "/opt/x", "", "u", "p", false,
         ScheduleInterval::monthly, "22:00", 5, false, true, 1, 0, true, 15, 0, 0},
        {"monthly on the second Tuesday", "Zweiter Dienstag", "/opt/x", "", "u", "p", true,
         ScheduleInterval::monthly, "23:59", 2, false, true, 1, 0, false, 1, 1, 1},
        {"no account, no program", "Nur entsperren", "", "", "", "", true, ScheduleInterval::daily,
         "12:00", 3, false, true, 1, 0, true, 1, 0, 0},
    };
    const auto when = manager::local_time(2014, 5, 12, 21, 59);
    for (const auto& c : cases) {
        const TSched m = typed_into_manager(c);
        const TSched k = typed_into_console(c, when);
        EXPECT_EQ(serialize_job_list(Tda({m})), serialize_job_list(Tda({k}))) << c.what;
        EXPECT_EQ(m.encode(), k.encode()) << c.what;
        EXPECT_EQ(m, k) << c.what;
        EXPECT_EQ(m.name, utf8_to_ansi(c.name)) << c.what;
    }
}

TEST(JobEditors, SameRecordFillsTheSameControlsInBoth) {
    struct Case {
        const char* what;
        std::function<void(TSched&)> set;
    };
    const Case cases[] = {
        {"several ordinal and weekday bits",
         [](TSched& j) {
             j.runtyp = 2;
             j.dayofmonth = -1;
             j.runmonth = 0x05 | 0x50;
         }},
        {"out-of-range spins",
         [](TSched& j) {
             j.xday = 0;
             j.dayofmonth = 45;
             j.runtime = 6;
         }},
        {"weekly",
         [](TSched& j) {
             j.runtyp = 1;
             j.rundays = 0xFF;
             j.stime = (6 * 60 + 5) / 1440.0;
         }},
    };
    for (const auto& c : cases) {
        TSched job = manager::JobPc::job("Gespeichert");
        c.set(job);
        manager::JobPc pc;
        pc.store(Tda({job}));
        manager::JobEditorPresenter ed{pc.deps()};
        ed.open();
        ed.select(0);
        ed.edit();
        const manager::JobFields& m = ed.state().fields;

        testing::ScriptedDialogs dialogs;
        testing::ScriptedFileDialogs files;
        testing::ManualClock clock{manager::local_time(2014, 5, 12, 21, 59)};
        Tda jobs({job});
        console::JobDialogPresenter d({dialogs, files, clock, [] { return std::string(); }}, jobs,
                                      {});
        d.open_new({});
        ASSERT_TRUE(d.open_change(0));
        const console::JobDialogState& k = d.state();

        SCOPED_TRACE(c.what);
        EXPECT_EQ(m.interval, k.interval);
        EXPECT_EQ(m.start_time, k.start_time);
        EXPECT_EQ(m.duration, k.duration);
        EXPECT_EQ(m.every_n_days, k.every_n_days);
        EXPECT_EQ(m.weekdays, k.weekdays);
        EXPECT_EQ(m.monthly_by_day, k.monthly_by_day);
        EXPECT_EQ(m.day_of_month, k.day_of_month);
        EXPECT_EQ(m.ordinal, k.ordinal);
        EXPECT_EQ(m.weekday, k.weekday);
        EXPECT_EQ(m.summary, k.summary);
    }
}

}  // namespace
}  // namespace zv
