#include "common/schedule_text.h"

#include <array>

#include "base/text.h"

namespace zv {
namespace {

// Marked for the catalog: the editors show them translated, the stored summary German.
constexpr std::array<const char*, 7> kDurations = {
    tr_noop("1 Stunde"),  tr_noop("2 Stunden"), tr_noop("3 Stunden"),          tr_noop("4 Stunden"),
    tr_noop("5 Stunden"), tr_noop("6 Stunden"), tr_noop("bis Prozess beendet")};
constexpr std::array<const char*, 4> kOrdinals = {tr_noop("ersten"), tr_noop("zweiten"),
                                                  tr_noop("dritten"), tr_noop("vierten")};
constexpr std::array<const char*, 7> kWeekdays = {
    tr_noop("Montag"),  tr_noop("Dienstag"), tr_noop("Mittwoch"), tr_noop("Donnerstag"),
    tr_noop("Freitag"), tr_noop("Samstag"),  tr_noop("Sonntag")};
constexpr std::array<const char*, 7> kWeekdaysShort = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

template <std::size_t N>
std::string pick(const std::array<const char*, N>& table, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= N) return {};
    return table[static_cast<std::size_t>(index)];
}

// Both editors end a list of "Xx, " pieces by deleting the next-to-last character: the last
// comma goes, the final space stays.
void drop_next_to_last(std::string& text) {
    if (text.size() >= 2) text.erase(text.size() - 2, 1);
}

}  // namespace

std::string duration_text(int index) { return pick(kDurations, index); }
std::string ordinal_text(int index) { return pick(kOrdinals, index); }
std::string weekday_text(int index) { return pick(kWeekdays, index); }
std::string weekday_short(int index) { return pick(kWeekdaysShort, index); }

std::string schedule_text(const ScheduleChoice& c, const std::string& today_short_date) {
    std::string interval;
    switch (c.interval) {
        case ScheduleInterval::daily:
            interval = c.every_n_days > 1 ? "alle " + std::to_string(c.every_n_days) + " Tage "
                                          : std::string("täglich ");
            break;
        case ScheduleInterval::weekly:
            interval = "jeden ";
            for (int day = 0; day < 7; ++day)
                if (c.weekdays & (1u << day)) interval += weekday_short(day) + ", ";
            drop_next_to_last(interval);
            break;
        case ScheduleInterval::monthly:
            if (c.monthly_by_day) {
                interval = "am " + std::to_string(c.day_of_month) + ". Tag des Monats ";
            } else {
                interval = "jeden Monat am " + ordinal_text(c.ordinal) + " " +
                           weekday_short(c.weekday) + ", ";
                drop_next_to_last(interval);
            }
            break;
    }
    const std::string start = c.run_once ? "Einmalig bei Rechnerstart" : "Um " + c.start_time;
    const bool until_done = c.duration == 6;
    return start + " " + interval + (until_done ? "" : "für ") + duration_text(c.duration) +
           ", ab dem " + today_short_date;
}

}  // namespace zv
