#include "console/job_dialog_presenter.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "gui/translate.h"
#include "platform/system_info.h"

namespace zv::console {
namespace {

constexpr const char* kCtx = "JobDialog";
std::string tr(const char* text) { return gui::tr(kCtx, text); }

std::string two(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

int highest_bit(unsigned bits, int from, int to) {
    for (int b = to; b >= from; --b)
        if (bits & (1u << b)) return b - from;
    return -1;
}

}  // namespace

std::string short_date_text(TDateTime value) {
    const auto f = decode_date_time(value);
    if (!f) return {};
    return two(f->day) + "." + two(f->month) + "." + std::to_string(f->year);
}

std::string date_time_text(TDateTime value) {
    const auto f = decode_date_time(value);
    if (!f) return {};
    return short_date_text(value) + " " + two(f->hour) + ":" + two(f->minute) + ":" + two(f->second);
}

std::string time_of_day_text(TDateTime value) {
    const auto f = decode_date_time(value);
    if (!f) return "00:00";
    return two(f->hour) + ":" + two(f->minute);
}

std::optional<TDateTime> parse_time_of_day(const std::string& text) {
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    for (const std::size_t i : {0u, 1u, 3u, 4u})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const int h = (text[0] - '0') * 10 + (text[1] - '0');
    const int m = (text[3] - '0') * 10 + (text[4] - '0');
    if (h > 23 || m > 59) return std::nullopt;
    return (h * 60 + m) / 1440.0;
}

std::string current_console_user() {
    return platform::user_domain() + "\\" + platform::user_name();
}

JobDialogPresenter::JobDialogPresenter(JobDialogEnv env, Tda& jobs, std::function<void()> stored)
    : env_(std::move(env)), jobs_(jobs), stored_(std::move(stored)) {}

TDateTime JobDialogPresenter::now() const { return to_tdatetime(env_.clock.now()).value_or(0); }
std::string JobDialogPresenter::today() const { return short_date_text(now()); }

void JobDialogPresenter::changed() {
    if (on_change) on_change();
}

void JobDialogPresenter::open_new(const JobDialogState& previous) {
    id_ = -1;
    state_ = previous;
    state_.start_time = time_of_day_text(now());
    state_.name = tr("Neuer Job");
    state_.run.clear();
    state_.params.clear();
    state_.password.clear();
    state_.interval = ScheduleInterval::daily;
    state_.monthly_by_day = true;
    state_.duration = 0;
    state_.ordinal = 0;
    state_.weekday = 0;
    state_.active = true;
    state_.lock = false;
    state_.weekdays = 1;
    state_.power_off = true;
    update_caption();
    update_schedule_text();
    changed();
}

bool JobDialogPresenter::open_change(int id) {
    if (id < 0 || static_cast<std::size_t>(id) >= jobs_.size()) return false;
    const TSched& job = jobs_[static_cast<std::size_t>(id)];
    id_ = id;
    state_.name = ansi_to_utf8(job.name);
    state_.run = ansi_to_utf8(job.run);
    state_.params = ansi_to_utf8(job.runparas);
    state_.active = job.activ;
    state_.start_time = time_of_day_text(job.stime);
    state_.duration = job.runtime;
    state_.interval = job.runtyp == 1   ? ScheduleInterval::weekly
                      : job.runtyp == 2 ? ScheduleInterval::monthly
                                        : ScheduleInterval::daily;
    state_.every_n_days = job.xday;
    state_.weekdays = job.rundays & 0x7Fu;
    if (job.dayofmonth >= 0) {
        state_.monthly_by_day = true;
        state_.day_of_month = job.dayofmonth;
    }
    if (job.runmonth != 0) {
        state_.monthly_by_day = false;
        state_.ordinal = std::max(0, highest_bit(job.runmonth, 0, 3));
        state_.weekday = std::max(0, highest_bit(job.runmonth, 4, 10));
    }
    state_.user = ansi_to_utf8(job.usrname);
    state_.password = ansi_to_utf8(job.passwd);
    state_.power_off = job.shutdown == 1;
    state_.lock = job.lock;
    // The stored summary stays until a schedule control changes.
    state_.schedule_text = ansi_to_utf8(job.timetxt);
    update_caption();
    changed();
    return true;
}

void JobDialogPresenter::update_caption() {
    state_.caption = state_.name + (state_.active ? tr(" (Aktiv)") : tr(" (Inaktiv)"));
}

void JobDialogPresenter::update_schedule_text() {
    ScheduleChoice c;
    c.interval = state_.interval;
    c.every_n_days = state_.every_n_days;
    c.weekdays = state_.weekdays;
    c.monthly_by_day = state_.monthly_by_day;
    c.day_of_month = state_.day_of_month;
    c.ordinal = state_.ordinal;
    c.weekday = state_.weekday;
    c.start_time = state_.start_time;
    c.duration = state_.duration;
    state_.schedule_text = schedule_text(c, today());
}

void JobDialogPresenter::set_name(const std::string& name) {
    state_.name = name;
    update_caption();
    changed();
}

void JobDialogPresenter::set_active(bool on) {
    state_.active = on;
    update_caption();
    changed();
}

void JobDialogPresenter::fill_current_user() {
    state_.user = env_.current_user();
    changed();
}

void JobDialogPresenter::browse_run() {
    gui::FileRequest request;
    request.caption = tr("Öffnen");
    request.filter = tr("Alle Dateien (*)");
    if (auto path = env_.files.open_file(request)) {
        state_.run = *path;
        changed();
    }
}

void JobDialogPresenter::schedule_changed() {
    update_schedule_text();
    changed();
}

void JobDialogPresenter::set_interval(ScheduleInterval interval) {
    state_.interval = interval;
    schedule_changed();
}
void JobDialogPresenter::set_start_time(const std::string& text) {
    state_.start_time = text;
    schedule_changed();
}
void JobDialogPresenter::set_duration(int index) {
    state_.duration = index;
    schedule_changed();
}
void JobDialogPresenter::set_every_n_days(int n) {
    state_.every_n_days = n;
    schedule_changed();
}
void JobDialogPresenter::set_weekday_ticked(int day, bool ticked) {
    if (day < 0 || day > 6) return;
    state_.weekdays = ticked ? (state_.weekdays | (1u << day)) : (state_.weekdays & ~(1u << day));
    schedule_changed();
}
void JobDialogPresenter::set_monthly_by_day(bool by_day) {
    state_.monthly_by_day = by_day;
    schedule_changed();
}
void JobDialogPresenter::set_day_of_month(int day) {
    state_.day_of_month = day;
    schedule_changed();
}
void JobDialogPresenter::set_ordinal(int ordinal) {
    state_.ordinal = ordinal;
    schedule_changed();
}
void JobDialogPresenter::set_weekday(int weekday) {
    state_.weekday = weekday;
    schedule_changed();
}

bool JobDialogPresenter::store() {
    const JobDialogState& s = state_;
    if (!s.run.empty() && (s.user.empty() || s.password.empty())) {
        env_.dialogs.error(tr("Fehlerhafte Anmeldedaten"),
                           tr("Anmeldedaten sind unvollständig. Bitte überprüfen Sie Anmeldenamen "
                              "und Kennwort\nunter dem die Anwendung ausgeführt werden soll."));
        return false;
    }
    if (s.user.empty() != s.password.empty()) {
        env_.dialogs.error(tr("Benutzerdaten unvollständig"), tr("Benutzerdaten unvollständig!"));
        return false;
    }
    if (s.name.empty()) {
        env_.dialogs.error(tr("Fehler"), tr("Fehler: Keine Bezeichnung angegeben."));
        return false;
    }
    const auto stime = parse_time_of_day(s.start_time);
    if (!stime) {
        env_.dialogs.error(tr("Fehler"), "'" + s.start_time + "'" + tr(" ist keine gültige Zeit"));
        return false;
    }

    // A fresh record: whatever the dialog does not show (run-once, time-out, reserved
    // fields) is stored as zero, also when a job from elsewhere is changed.
    TSched job;
    job.id = id_;
    job.createdate = now();
    job.lastacdate = 0;
    job.name = utf8_to_ansi(s.name);
    job.run = utf8_to_ansi(s.run);
    job.runparas = utf8_to_ansi(s.params);
    job.activ = s.active;
    job.stime = *stime;
    job.runtime = s.duration;
    job.runtyp = static_cast<std::int32_t>(s.interval);
    job.timetxt = utf8_to_ansi(s.schedule_text);
    job.xday = s.every_n_days;
    job.rundays = static_cast<std::uint8_t>(s.weekdays & 0x7Fu);
    job.dayofmonth = s.monthly_by_day ? s.day_of_month : -1;
    // Built from nothing on every store: one job's bits never leak into the next.
    job.runmonth = s.monthly_by_day
                       ? 0
                       : static_cast<std::uint16_t>((1u << std::clamp(s.ordinal, 0, 3)) |
                                                    (1u << (4 + std::clamp(s.weekday, 0, 6))));
    job.usrname = utf8_to_ansi(s.user);
    job.passwd = utf8_to_ansi(s.password);
    job.autologin = !s.user.empty();
    job.shutdown = s.power_off ? 1 : 2;
    job.lock = s.lock;

    if (id_ < 0 || static_cast<std::size_t>(id_) >= jobs_.size()) {
        jobs_.push_back(std::move(job));
        for (std::size_t i = 0; i < jobs_.size(); ++i) jobs_[i].id = static_cast<std::int32_t>(i);
        id_ = static_cast<int>(jobs_.size() - 1);
    } else {
        jobs_[static_cast<std::size_t>(id_)] = std::move(job);
    }
    if (stored_) stored_();
    return true;
}

}  // namespace zv::console
