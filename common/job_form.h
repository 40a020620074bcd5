#pragma once
// The job form both job editors show (the Manager's and the console's): its fields, the
// checks before a job is stored, the record it becomes and the fields a record fills. Also
// the auto-logon form and its option bits. Fields hold UTF-8 as typed; records hold
// Windows-1252 text as every peer reads it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/datetime.h"
#include "common/job_list.h"
#include "common/schedule_text.h"

namespace zv {

// A time of day typed as "h:n" with one or two digits each (hours 0..23, minutes 0..59).
std::optional<TDateTime> parse_time_of_day(std::string_view text);
// "hh:nn" of the time of day of `value`; "00:00" when it is no date.
std::string time_of_day_text(TDateTime value);

struct JobForm {
    std::string name;
    bool active = true;
    std::string run;
    std::string params;
    std::string user;  // "DOMAIN\user"
    std::string password;
    ScheduleInterval interval = ScheduleInterval::daily;
    std::string start_time;
    int duration = 0;  // 0..5 hours, 6 "bis Prozess beendet"
    bool run_once = false;
    int timeout = 120;  // minutes a run-once program may run
    bool lock = false;
    int job_end = 1;  // 0 nothing, 1 power off, 2 restart
    int every_n_days = 1;
    unsigned weekdays = 0;  // bit 0 Monday .. bit 6 Sunday
    bool monthly_by_day = true;
    int day_of_month = 1;
    int ordinal = 0;  // 0..3
    int weekday = 0;  // 0..6
    std::string summary;

    ScheduleChoice schedule() const;
};

enum class JobFormError {
    logon_incomplete,    // a program without user or password
    account_incomplete,  // only one of user and password
    file_missing,        // the program is no existing file
    no_name,
    reserved_name,  // the name of the auto-logon record
    bad_time,       // the start time is no time of day
};

struct JobFormMessage {
    std::string_view caption;
    std::string_view text;
};
// The box an editor shows for `error`; bad_time has none, each editor words it itself.
JobFormMessage job_form_message(JobFormError error);

// The first check the form fails, in the order the editors check. Without `file_exists`
// the program is not looked for (the console edits jobs of other PCs).
std::optional<JobFormError> check_job_form(
    const JobForm& form, const std::function<bool(const std::string& path)>& file_exists = {});

// The record of a form that passed the checks: a fresh record with `id` -1 and every field
// the form does not hold zero. The time-out is kept for run-once jobs only.
TSched job_record(const JobForm& form, TDateTime now);

// Fills the form's fields from `job`, each within its control's range. Monthly fields the
// record does not set keep what the form held.
void fill_job_form(JobForm& form, const TSched& job);

// Option bits of the auto-logon record (`rundays`).
inline constexpr std::uint8_t kAlogonHideOptions = 0x01;
inline constexpr std::uint8_t kAlogonNoCad = 0x02;
inline constexpr std::uint8_t kAlogonNoScreenSaver = 0x04;
inline constexpr std::uint8_t kAlogonHideLastUser = 0x08;
inline constexpr std::uint8_t kAlogonShowUser = 0x10;
inline constexpr std::uint8_t kAlogonOn = 0x40;

struct AutologonForm {
    bool enabled = false;
    bool hide_options = false;
    bool no_cad = false;
    bool no_screen_saver = false;
    bool hide_last_user = false;
    bool show_user = false;
    std::string shown_user;
    std::string user;
    std::string password;
    std::string domain;

    std::uint8_t bits() const;
};

AutologonForm autologon_form(const TSched& record);
// Writes the form into the auto-logon record `record` (an existing one is changed in place).
void fill_autologon_record(TSched& record, const AutologonForm& form, TDateTime now);

}  // namespace zv
