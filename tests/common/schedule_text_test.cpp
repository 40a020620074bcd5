#include "common/schedule_text.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

struct Case {
    const char* what;
    ScheduleChoice choice;
    const char* expected;
};

ScheduleChoice at(std::string start, int duration) {
    ScheduleChoice c;
    c.start_time = std::move(start);
    c.duration = duration;
    return c;
}

TEST(ScheduleText, BuildsTheSummaryOfEveryInterval) {
    auto daily = at("22:00", 0);
    auto every3 = at("06:15", 2);
    every3.every_n_days = 3;
    auto weekly = at("07:30", 1);
    weekly.interval = ScheduleInterval::weekly;
    weekly.weekdays = 0b0000101;  // Monday, Wednesday
    auto no_days = weekly;
    no_days.weekdays = 0;
    auto by_day = at("12:00", 5);
    by_day.interval = ScheduleInterval::monthly;
    by_day.day_of_month = 15;
    auto by_weekday = by_day;
    by_weekday.monthly_by_day = false;
    by_weekday.ordinal = 1;
    by_weekday.weekday = 1;  // second Tuesday
    auto once = at("22:00", 6);
    once.run_once = true;

    const Case cases[] = {
        {"daily", daily, "Um 22:00 täglich für 1 Stunde, ab dem 11.12.2026"},
        {"every third day", every3, "Um 06:15 alle 3 Tage für 3 Stunden, ab dem 11.12.2026"},
        {"weekly", weekly, "Um 07:30 jeden Mo, Mi für 2 Stunden, ab dem 11.12.2026"},
        // No day ticked: the editors still delete the next-to-last character.
        {"weekly, no day", no_days, "Um 07:30 jede für 2 Stunden, ab dem 11.12.2026"},
        {"monthly by day", by_day,
         "Um 12:00 am 15. Tag des Monats für 6 Stunden, ab dem 11.12.2026"},
        {"monthly by weekday", by_weekday,
         "Um 12:00 jeden Monat am zweiten Di für 6 Stunden, ab dem 11.12.2026"},
        {"run once until done", once,
         "Einmalig bei Rechnerstart täglich bis Prozess beendet, ab dem 11.12.2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(schedule_text(c.choice, "11.12.2026"), c.expected) << c.what;
}

TEST(ScheduleText, TextsOutsideTheirListsAreEmpty) {
    EXPECT_EQ(duration_text(-1), "");
    EXPECT_EQ(duration_text(7), "");
    EXPECT_EQ(ordinal_text(4), "");
    EXPECT_EQ(weekday_text(6), "Sonntag");
    EXPECT_EQ(weekday_short(7), "");
}

}  // namespace
}  // namespace zv
