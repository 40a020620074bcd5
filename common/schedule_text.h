#pragma once
// The one-line schedule summary stored with every job (`timetxt`), as both job editors
// (the Manager's and the console's) build it from their schedule controls.
#include <string>

namespace zv {

enum class ScheduleInterval { daily = 0, weekly = 1, monthly = 2 };

// The state of the schedule controls. Indices are list positions as stored in a job.
struct ScheduleChoice {
    ScheduleInterval interval = ScheduleInterval::daily;
    int every_n_days = 1;        // "Jeden … ten Tag" (`xday`)
    unsigned weekdays = 0;       // bit 0 Monday … bit 6 Sunday (`rundays`)
    bool monthly_by_day = true;  // the first "Am" (day of the month) rather than the second
    int day_of_month = 1;        // 1..31
    int ordinal = 0;             // 0..3: "ersten" … "vierten"
    int weekday = 0;             // 0..6: "Montag" … "Sonntag"
    bool run_once = false;       // "Einmalig bei Rechnerstart" (the Manager's editor only)
    std::string start_time;      // "hh:nn" as typed
    int duration = 0;            // 0..5: "1 Stunde" … "6 Stunden"; 6: "bis Prozess beendet"
};

// "1 Stunde", "2 Stunden" … "6 Stunden", "bis Prozess beendet"; empty for other indices.
// German, as the summary stores them; the catalog has them (a window translates them).
std::string duration_text(int index);
// "ersten" … "vierten"; "Montag" … "Sonntag"; "Mo" … "So". Empty outside their ranges.
std::string ordinal_text(int index);
std::string weekday_text(int index);
std::string weekday_short(int index);

// The summary, for example "Um 22:00 täglich für 1 Stunde, ab dem 11.12.2026".
// today_short_date is today's date in the short date format ("dd.mm.yyyy"). UTF-8.
std::string schedule_text(const ScheduleChoice& choice, const std::string& today_short_date);

}  // namespace zv
