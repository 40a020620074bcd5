#include "common/job_form.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"

namespace zv {
namespace {

int clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// The highest set bit of bits[from..to], counted from `from`; -1 when none is set.
int highest_bit(unsigned bits, int from, int to) {
    for (int b = to; b >= from; --b)
        if (bits & (1u << b)) return b - from;
    return -1;
}

}  // namespace

std::optional<TDateTime> parse_time_of_day(std::string_view text) {
    std::size_t i = 0;
    auto number = [&](int& out) {
        const std::size_t start = i;
        out = 0;
        while (i < text.size() && i - start < 2 && text[i] >= '0' && text[i] <= '9')
            out = out * 10 + (text[i++] - '0');
        return i > start;
    };
    int hour = 0, minute = 0;
    if (!number(hour) || i >= text.size() || text[i] != ':') return std::nullopt;
    ++i;
    if (!number(minute) || i != text.size()) return std::nullopt;
    if (hour > 23 || minute > 59) return std::nullopt;
    return (hour * 60 + minute) / 1440.0;
}

std::string time_of_day_text(TDateTime value) {
    const auto f = decode_date_time(value);
    if (!f) return "00:00";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", f->hour, f->minute);
    return buf;
}

ScheduleChoice JobForm::schedule() const {
    ScheduleChoice c;
    c.interval = interval;
    c.every_n_days = every_n_days;
    c.weekdays = weekdays;
    c.monthly_by_day = monthly_by_day;
    c.day_of_month = day_of_month;
    c.ordinal = ordinal;
    c.weekday = weekday;
    c.run_once = run_once;
    c.start_time = start_time;
    c.duration = duration;
    return c;
}

JobFormMessage job_form_message(JobFormError error) {
    // Marked for the windows' catalog; the editors translate them where they show them.
    switch (error) {
        case JobFormError::logon_incomplete:
            return {tr_noop("Fehlerhafte Anmeldedaten"),
                    tr_noop("Anmeldedaten sind unvollständig. Bitte überprüfen Sie Anmeldenamen "
                            "und Kennwort\nunter dem die Anwendung ausgeführt werden soll.")};
        case JobFormError::account_incomplete:
            return {tr_noop("Benutzerdaten unvollständig"),
                    tr_noop("Benutzerdaten unvollständig!")};
        case JobFormError::file_missing:
            return {tr_noop("Fehler"), tr_noop("Fehler: Angegebene Datei nicht gefunden! Bitte "
                                               "überprüfen Sie den Pfad.")};
        case JobFormError::no_name:
            return {tr_noop("Fehler"), tr_noop("Fehler: Keine Bezeichnung angegeben.")};
        case JobFormError::reserved_name:
            return {tr_noop("Fehler"), tr_noop("Fehler: Diese Bezeichnung ist für die automatische "
                                               "Anmeldung reserviert.")};
        case JobFormError::bad_time:
            break;
    }
    return {tr_noop("Fehler"), ""};
}

std::optional<JobFormError> check_job_form(
    const JobForm& f, const std::function<bool(const std::string& path)>& file_exists) {
    if (!f.run.empty() && (f.user.empty() || f.password.empty()))
        return JobFormError::logon_incomplete;
    if (f.user.empty() != f.password.empty()) return JobFormError::account_incomplete;
    if (file_exists && !f.run.empty() && !file_exists(f.run)) return JobFormError::file_missing;
    if (f.name.empty()) return JobFormError::no_name;
    // A job so named would become the logon settings and vanish from the list.
    if (f.name == kAutologinJobName) return JobFormError::reserved_name;
    if (!f.run_once && !parse_time_of_day(f.start_time)) return JobFormError::bad_time;
    return std::nullopt;
}

TSched job_record(const JobForm& f, TDateTime now) {
    TSched r;
    r.id = -1;
    r.createdate = now;
    r.lastacdate = f.run_once ? now : 0;
    r.name = utf8_to_ansi(f.name);
    r.run = utf8_to_ansi(f.run);
    r.runparas = utf8_to_ansi(f.params);
    r.activ = f.active;
    r.stime = parse_time_of_day(f.start_time).value_or(0);
    r.runtime = f.duration;
    r.runtyp = static_cast<std::int32_t>(f.interval);
    r.timetxt = utf8_to_ansi(f.summary);
    r.xday = f.every_n_days;
    r.rundays = static_cast<std::uint8_t>(f.weekdays & 0x7Fu);
    r.dayofmonth = f.monthly_by_day ? f.day_of_month : -1;
    // Built from nothing on every store: one job's bits never leak into the next.
    r.runmonth = f.monthly_by_day
                     ? 0
                     : static_cast<std::uint16_t>((1u << clamp(f.ordinal, 0, 3)) |
                                                  (1u << (4 + clamp(f.weekday, 0, 6))));
    r.usrname = utf8_to_ansi(f.user);
    r.passwd = utf8_to_ansi(f.password);
    r.autologin = !f.user.empty();
    r.shutdown = f.job_end;
    r.lock = f.lock;
    r.runonce = f.run_once;
    r.Timeout = f.run_once ? static_cast<std::uint32_t>(f.timeout) : 0;
    return r;
}

void fill_job_form(JobForm& f, const TSched& job) {
    f.name = ansi_to_utf8(job.name);
    f.active = job.activ;
    f.run = ansi_to_utf8(job.run);
    f.params = ansi_to_utf8(job.runparas);
    f.user = ansi_to_utf8(job.usrname);
    f.password = ansi_to_utf8(job.passwd);
    f.interval = static_cast<ScheduleInterval>(clamp(job.runtyp, 0, 2));
    f.start_time = time_of_day_text(job.stime);
    f.duration = clamp(job.runtime, 0, 6);
    f.run_once = job.runonce;
    if (job.runonce)
        f.timeout = clamp(static_cast<int>(std::min<std::uint32_t>(job.Timeout, 1000)), 5, 120);
    f.lock = job.lock;
    f.job_end = job.shutdown == 1 || job.shutdown == 2 ? job.shutdown : 0;
    f.every_n_days = clamp(job.xday, 1, 9999);
    f.weekdays = job.rundays & 0x7Fu;
    if (job.dayofmonth >= 0) {
        f.monthly_by_day = true;
        f.day_of_month = clamp(job.dayofmonth, 1, 31);
    }
    if (job.runmonth != 0) {
        f.monthly_by_day = false;
        f.ordinal = std::max(0, highest_bit(job.runmonth, 0, 3));
        f.weekday = std::max(0, highest_bit(job.runmonth, 4, 10));
    }
    f.summary = ansi_to_utf8(job.timetxt);
}

std::uint8_t AutologonForm::bits() const {
    return static_cast<std::uint8_t>(
        (enabled ? kAlogonOn : 0) | (hide_options ? kAlogonHideOptions : 0) |
        (no_cad ? kAlogonNoCad : 0) | (no_screen_saver ? kAlogonNoScreenSaver : 0) |
        (hide_last_user ? kAlogonHideLastUser : 0) | (show_user ? kAlogonShowUser : 0));
}

AutologonForm autologon_form(const TSched& r) {
    AutologonForm a;
    a.enabled = r.rundays & kAlogonOn;
    a.hide_options = r.rundays & kAlogonHideOptions;
    a.no_cad = r.rundays & kAlogonNoCad;
    a.no_screen_saver = r.rundays & kAlogonNoScreenSaver;
    a.hide_last_user = r.rundays & kAlogonHideLastUser;
    a.show_user = r.rundays & kAlogonShowUser;
    a.shown_user = ansi_to_utf8(r.timetxt);
    a.user = ansi_to_utf8(r.usrname);
    a.password = ansi_to_utf8(r.passwd);
    a.domain = ansi_to_utf8(r.runparas);
    return a;
}

void fill_autologon_record(TSched& r, const AutologonForm& a, TDateTime now) {
    r.createdate = now;
    r.activ = false;
    r.lastacdate = 0;
    r.name = std::string(kAutologinJobName);
    r.timetxt = utf8_to_ansi(a.shown_user);
    r.rundays = a.bits();
    r.usrname = utf8_to_ansi(a.user);
    r.passwd = utf8_to_ansi(a.password);
    r.runparas = utf8_to_ansi(a.domain);
}

}  // namespace zv
