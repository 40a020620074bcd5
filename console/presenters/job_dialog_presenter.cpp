#include "console/presenters/job_dialog_presenter.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "gui/translate.h"
#include "platform/system_info.h"

namespace zv::console {
namespace {

constexpr const char* kCtx = "JobDialog";
std::string tr(const char* text) { return gui::translate(kCtx, text); }

std::string two(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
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
    return short_date_text(value) + " " + two(f->hour) + ":" + two(f->minute) + ":" +
           two(f->second);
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
    state_.job_end = 1;
    update_caption();
    update_schedule_text();
    changed();
}

void JobDialogState::fill(const TSched& job) {
    fill_job_form(*this, job);  // the stored summary stays until a schedule control moves
    // The dialog shows neither run once nor its time-out, and only these two job ends.
    run_once = false;
    timeout = JobForm().timeout;
    if (job_end != 1) job_end = 2;
}

bool JobDialogPresenter::open_change(int id) {
    if (id < 0 || static_cast<std::size_t>(id) >= jobs_.size()) return false;
    id_ = id;
    state_.fill(jobs_[static_cast<std::size_t>(id)]);
    update_caption();
    changed();
    return true;
}

void JobDialogPresenter::update_caption() {
    state_.caption = state_.name + (state_.active ? tr(" (Aktiv)") : tr(" (Inaktiv)"));
}

void JobDialogPresenter::update_schedule_text() {
    state_.summary = schedule_text(state_.schedule(), today());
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
    const JobForm& form = state_;
    if (const auto error = check_job_form(form)) {
        if (*error == JobFormError::bad_time) {
            env_.dialogs.error(tr("Fehler"),
                               "'" + form.start_time + "'" + tr(" ist keine gültige Zeit"));
        } else {
            const JobFormMessage m = job_form_message(*error);
            env_.dialogs.error(tr(std::string(m.caption).c_str()), tr(std::string(m.text).c_str()));
        }
        return false;
    }
    // A fresh record: whatever the dialog does not show (run-once, time-out, reserved
    // fields) is stored as zero, also when a job from elsewhere is changed.
    TSched job = job_record(form, now());
    job.id = id_;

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
