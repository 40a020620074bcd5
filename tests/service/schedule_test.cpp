// The job windows: the cases the job editors produce, a property over random lists, and the
// two daylight-saving switch days of Berlin.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "service/schedule.h"

namespace zv::service {
namespace {

namespace chr = std::chrono;
using namespace std::chrono_literals;

const TzZone& berlin() {
    static const TzZone zone("Europe/Berlin");
    return zone;
}

LocalTime local(int y, unsigned m, unsigned d, int h = 0, int mi = 0) {
    return LocalTime{chr::local_days{chr::year{y} / m / d}} + chr::hours{h} + chr::minutes{mi};
}
SysTime at(int y, unsigned m, unsigned d, int h = 0, int mi = 0) {
    return berlin().to_sys(local(y, m, d, h, mi));
}
TDateTime td(int y, unsigned m, unsigned d, int h = 0, int mi = 0) {
    return tdatetime_from_local(local(y, m, d, h, mi));
}
TDateTime time_of_day(int h, int mi = 0) { return (h * 60 + mi) / 1440.0; }

TSched daily(int h, int xday = 1, TDateTime created = 0) {
    TSched j;
    j.name = "daily";
    j.activ = true;
    j.runtyp = 0;
    j.stime = time_of_day(h);
    j.xday = xday;
    j.createdate = created;
    return j;
}
TSched weekly(int h, std::uint8_t days) {
    TSched j = daily(h);
    j.name = "weekly";
    j.runtyp = 1;
    j.rundays = days;
    return j;
}
TSched monthly_day(int h, int dom) {
    TSched j = daily(h);
    j.name = "monthly";
    j.runtyp = 2;
    j.dayofmonth = dom;
    return j;
}
// n 1..4, weekday 1 Monday .. 7 Sunday.
TSched monthly_nth(int h, unsigned n, unsigned weekday) {
    TSched j = monthly_day(h, -1);
    j.runmonth = static_cast<std::uint16_t>((1U << (n - 1)) | (1U << (weekday + 3)));
    return j;
}

WaitChoice choose(const Tda& jobs, SysTime now, std::vector<std::string>* notes = nullptr) {
    auto r = compute_wait(jobs, now, berlin(), notes);
    EXPECT_TRUE(r.has_value());
    return r.value_or(WaitChoice{});
}

// 2026-12-07 is a Monday.
struct Case {
    const char* what;
    TSched job;
    SysTime now;
    LocalTime start;    // expected window start
    LocalTime end;      // expected window end
    std::int64_t wait;  // expected wait; -2: start - now
};

TEST(Schedule, EditorCases) {
    TSched with_done = daily(9);
    with_done.JobDone = true;
    TSched long_job = daily(8);
    long_job.runtime = 6;
    TSched late = daily(22);
    late.runtime = 2;
    TSched n_ran = monthly_nth(9, 1, 1);
    n_ran.lastacdate = td(2026, 12, 7, 9, 5);
    const std::vector<Case> cases = {
        {"every 3rd day from a Monday, asked on Tuesday: Thursday",
         daily(9, 3, td(2026, 12, 7, 12)), at(2026, 12, 8, 10), local(2026, 12, 10, 9),
         local(2026, 12, 10, 10), -2},
        {"Tuesday only, asked on Saturday: next Tuesday", weekly(9, 0x02), at(2026, 12, 12, 10),
         local(2026, 12, 15, 9), local(2026, 12, 15, 10), -2},
        {"Tuesday only, asked on Tuesday after the window: a week later", weekly(9, 0x02),
         at(2026, 12, 15, 11), local(2026, 12, 22, 9), local(2026, 12, 22, 10), -2},
        {"fourth Friday is the fourth, not the third", monthly_nth(9, 4, 5), at(2026, 12, 1),
         local(2026, 12, 25, 9), local(2026, 12, 25, 10), -2},
        {"first Monday of December passed: January of the next year", monthly_nth(9, 1, 1),
         at(2026, 12, 20), local(2027, 1, 4, 9), local(2027, 1, 4, 10), -2},
        {"n-th weekday that ran today: next month", n_ran, at(2026, 12, 7, 9, 30),
         local(2027, 1, 4, 9), local(2027, 1, 4, 10), -2},
        {"window 22:00 + 3 h begun yesterday, now 00:30: open", late, at(2026, 12, 9, 0, 30),
         local(2026, 12, 8, 22), local(2026, 12, 9, 1), 1},
        {"runtime 6 is a 7-hour window", long_job, at(2026, 12, 8, 7), local(2026, 12, 8, 8),
         local(2026, 12, 8, 15), -2},
        {"xday 0 runs every day", daily(9, 0), at(2026, 12, 8, 10), local(2026, 12, 9, 9),
         local(2026, 12, 9, 10), -2},
        {"a job that ran in this window waits for the next one", with_done, at(2026, 12, 8, 9, 30),
         local(2026, 12, 9, 9), local(2026, 12, 9, 10), -2},
        {"day 15 passed this month: next month", monthly_day(9, 15), at(2026, 12, 20),
         local(2027, 1, 15, 9), local(2027, 1, 15, 10), -2},
        {"inside today's window", daily(9), at(2026, 12, 8, 9, 10), local(2026, 12, 8, 9),
         local(2026, 12, 8, 10), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WaitChoice w = choose(Tda({c.job}), c.now);
        ASSERT_EQ(w.index, 0);
        EXPECT_EQ(w.window.local_start, c.start);
        EXPECT_EQ(w.window.local_end, c.end);
        const std::int64_t expected =
            c.wait == -2 ? (berlin().to_sys(c.start) - c.now).count() : c.wait;
        EXPECT_EQ(w.wait_ms, expected);
    }
}

TEST(Schedule, EveryThirdDayDoesNotReopenYesterdayOnAnOffDay) {
    // Created Monday, runs Mon/Thu: on Wednesday 00:30 Tuesday's (off day) window is no window.
    TSched j = daily(22, 3, td(2026, 12, 7));
    j.runtime = 2;
    const WaitChoice w = choose(Tda({j}), at(2026, 12, 9, 0, 30));
    EXPECT_EQ(w.window.local_start, local(2026, 12, 10, 22));
}

TEST(Schedule, SecondJobWithTheSameWaitIsNotChosen) {
    TSched a = daily(9), b = daily(9);
    a.name = "first";
    b.name = "second";
    const WaitChoice w = choose(Tda({a, b}), at(2026, 12, 8, 7));
    EXPECT_EQ(w.index, 0);
    TSched sooner = daily(8);
    EXPECT_EQ(choose(Tda({a, b, sooner}), at(2026, 12, 8, 7)).index, 2);
}

TEST(Schedule, NoActiveJobGivesMinusOne) {
    TSched off = daily(9);
    off.activ = false;
    const TSched no_weekday = weekly(9, 0);
    TSched no_monthly = monthly_day(9, -1);
    EXPECT_EQ(choose(Tda({off, no_weekday, no_monthly}), at(2026, 12, 8)).wait_ms, -1);
    EXPECT_EQ(choose(Tda(), at(2026, 12, 8)).wait_ms, -1);
}

TEST(Schedule, DayTheMonthLacksIsAnErrorNotAWindow) {
    // November has no 31st; the thread logs this and asks again a second later.
    auto r = compute_wait(Tda({monthly_day(9, 31)}), at(2026, 11, 5), berlin(), nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().class_name, "EConvertError");
    // The 30th passed in January: February has none either.
    EXPECT_FALSE(compute_wait(Tda({monthly_day(9, 30)}), at(2027, 1, 31), berlin(), nullptr));
    // The 31st of December passed: January has one.
    const WaitChoice w = choose(Tda({monthly_day(9, 31)}), at(2026, 12, 31, 12));
    EXPECT_EQ(w.window.local_start, local(2027, 1, 31, 9));
}

TEST(Schedule, RunOnceJobs) {
    TSched once = daily(9);
    once.name = "once";
    once.runonce = true;
    std::vector<std::string> notes;
    WaitChoice w = choose(Tda({daily(9), once}), at(2026, 12, 8, 7), &notes);
    EXPECT_EQ(w.index, 1);
    EXPECT_EQ(w.wait_ms, 2);
    EXPECT_TRUE(w.run_once);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].rfind("RunOnceJob onceLastacdate: ", 0), 0u) << notes[0];

    once.lastacdate = td(2026, 12, 8, 6);  // ran today
    EXPECT_EQ(choose(Tda({daily(9), once}), at(2026, 12, 8, 7)).index, 0);
    once.lastacdate = 0;
    once.xday = 2;
    once.createdate = td(2026, 12, 7);  // not a run day
    EXPECT_EQ(choose(Tda({daily(9), once}), at(2026, 12, 8, 7)).index, 0);
}

TEST(Schedule, IncdayIsNoted) {
    std::vector<std::string> notes;
    choose(Tda({daily(9)}), at(2026, 12, 8, 11), &notes);
    EXPECT_EQ(notes, std::vector<std::string>{"GetWaittime incday daily"});
}

// For random lists and instants: the chosen window starts at or after now or contains now,
// and no job of the list has a strictly nearer one.
TEST(Schedule, ChosenWindowIsNextAndNearest) {
    std::mt19937 rng(20261213);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 400; ++round) {
        Tda jobs;
        const int n = pick(1, 5);
        for (int i = 0; i < n; ++i) {
            TSched j;
            j.name = "job" + std::to_string(i);
            j.activ = pick(0, 5) != 0;
            j.runtyp = pick(0, 2);
            j.stime = time_of_day(pick(0, 23), pick(0, 59));
            j.runtime = pick(0, 6);
            j.xday = pick(0, 6);
            j.rundays = static_cast<std::uint8_t>(pick(0, 127));
            j.createdate = td(2026, 1, 1) + pick(0, 700);
            j.JobDone = pick(0, 3) == 0;
            if (pick(0, 1)) {
                j.dayofmonth = pick(1, 28);
            } else {
                j.dayofmonth = -1;
                j.runmonth = static_cast<std::uint16_t>(pick(1, 0x7FF));
            }
            jobs.push_back(j);
        }
        const SysTime now = at(2026, 1, 1) + chr::minutes{pick(0, 2 * 365 * 1440)};
        const WaitChoice w = choose(jobs, now);
        if (w.index < 0) continue;
        SCOPED_TRACE("round " + std::to_string(round));
        const bool contains = w.window.start < now && now < w.window.end;
        EXPECT_TRUE(w.window.start >= now || contains);
        EXPECT_EQ(w.wait_ms, contains ? 1 : (w.window.start - now).count());
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            auto other = next_window(jobs[i], now, berlin(), nullptr);
            ASSERT_TRUE(other.has_value());
            if (*other) {
                EXPECT_GE((*other)->wait_ms, w.wait_ms);
            }
        }
    }
}

// A daily 02:30 job (one-hour window) on the two switch days of Berlin in 2026.
TEST(Schedule, BerlinSwitchDays) {
    // 29 March: 02:00 CET becomes 03:00 CEST, 02:30 never shows on the clock. The job
    // starts when the clocks jump (03:00 CEST = 01:00 UTC) and its window ends at 03:30
    // CEST: it runs, for half an hour.
    TSched j = daily(2);
    j.stime = time_of_day(2, 30);
    const SysTime spring_midnight = at(2026, 3, 29);  // 23:00 UTC the day before
    WaitChoice w = choose(Tda({j}), spring_midnight);
    EXPECT_EQ(w.window.start, SysTime{chr::sys_days{chr::year{2026} / 3 / 29} + 1h});
    EXPECT_EQ(w.window.end, SysTime{chr::sys_days{chr::year{2026} / 3 / 29} + 1h + 30min});
    EXPECT_EQ(w.wait_ms, chr::milliseconds(2h).count());

    // 25 October: 03:00 CEST becomes 02:00 CET, 02:30 shows twice. The job starts at the
    // first 02:30 (CEST, 00:30 UTC) and its window ends at 03:30 CET (02:30 UTC): it runs
    // once, in a window two real hours long.
    const SysTime autumn_midnight = at(2026, 10, 25);  // 22:00 UTC the day before
    w = choose(Tda({j}), autumn_midnight);
    EXPECT_EQ(w.window.start, SysTime{chr::sys_days{chr::year{2026} / 10 / 25} + 30min});
    EXPECT_EQ(w.window.end, SysTime{chr::sys_days{chr::year{2026} / 10 / 25} + 2h + 30min});
    EXPECT_EQ(w.wait_ms, chr::milliseconds(2h + 30min).count());
    // Once it has run in the first 02:30, the second 02:30 of the day is no new window.
    j.JobDone = true;
    w = choose(Tda({j}), w.window.start + 61min);
    EXPECT_EQ(w.window.local_start, local(2026, 10, 26, 2, 30));
}

TEST(Schedule, SpanText) {
    EXPECT_EQ(span_text(0), "0d, 0h, 0m 0s");
    EXPECT_EQ(span_text(((5 * 60 + 3) * 60 + 2) * 1000), "0d, 5h, 3m 2s");
    EXPECT_EQ(span_text(((49 * 60 + 1) * 60) * 1000LL), "2d, 1h, 1m 0s");
}

}  // namespace
}  // namespace zv::service
