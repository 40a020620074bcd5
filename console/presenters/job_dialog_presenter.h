#pragma once
// The console's job dialog ("Neuer Job") without widgets: the state of every control, the
// live caption and schedule texts, the checks before storing and the record it stores into
// the editor's job list. Texts here are UTF-8; the records keep Windows-1252 (ANSI).
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/datetime.h"
#include "common/job_form.h"
#include "common/job_list.h"
#include "common/schedule_text.h"
#include "gui/clock.h"
#include "gui/dialogs.h"

namespace zv::console {

// "dd.mm.yyyy" and "dd.mm.yyyy hh:nn:ss" of a local TDateTime; empty when out of range.
std::string short_date_text(TDateTime value);
std::string date_time_text(TDateTime value);

// The console user as a job account is written: domain (USERDOMAIN, else this host's
// name), a backslash and the login name.
std::string current_console_user();

// The dialog's controls: the shared form, less run once and its time-out, which the dialog
// does not show (a run-once job it changes is stored as a regular one).
struct JobDialogState : JobForm {
    JobDialogState() {
        start_time = "00:00";
        weekdays = 1;
    }
    std::string caption;  // window caption and both page headings

    // "Computer ausschalten." rather than "Computer neustarten."; the job ends with one of
    // the two here.
    bool power_off() const { return job_end == 1; }
    // The controls a record fills; the rest keep what they showed.
    void fill(const TSched& job);
};

struct JobDialogEnv {
    gui::Dialogs& dialogs;
    gui::FileDialogs& files;
    const gui::Clock& clock;
    std::function<std::string()> current_user = current_console_user;
};

class JobDialogPresenter {
  public:
    // Stores into `jobs`; `stored` runs after every store (the editor redraws its list).
    JobDialogPresenter(JobDialogEnv env, Tda& jobs, std::function<void()> stored);

    // New mode starts from `previous` (the controls keep what they showed last time, e.g.
    // "Benutzer:"), resetting the fields a new job begins with.
    void open_new(const JobDialogState& previous);
    // Change mode for the job at `id`; false when there is no such job.
    bool open_change(int id);

    const JobDialogState& state() const { return state_; }
    bool change_mode() const { return id_ >= 0; }
    int job_id() const { return id_; }

    // Page "Job"
    void set_name(const std::string& name);
    void set_active(bool on);
    void set_user(const std::string& user) { state_.user = user; }
    void set_password(const std::string& password) { state_.password = password; }
    void set_run(const std::string& run) { state_.run = run; }
    void set_params(const std::string& params) { state_.params = params; }
    void fill_current_user();
    void browse_run();
    // Page "Zeitplan": each recomputes the schedule text.
    void set_interval(ScheduleInterval interval);
    void set_start_time(const std::string& text);
    void set_duration(int index);
    void set_every_n_days(int n);
    void set_weekday_ticked(int day, bool ticked);
    void set_monthly_by_day(bool by_day);
    void set_day_of_month(int day);
    void set_ordinal(int ordinal);
    void set_weekday(int weekday);
    void set_power_off(bool power_off) { state_.job_end = power_off ? 1 : 2; }
    void set_lock(bool on) { state_.lock = on; }

    // "OK" and "Übernehmen": checks the input and stores the record; false when a check
    // failed (its message was shown) and nothing was stored.
    bool store();

    std::function<void()> on_change;  // the state changed from inside (caption, texts)

  private:
    void update_caption();
    void update_schedule_text();
    void schedule_changed();
    std::string today() const;
    TDateTime now() const;
    void changed();

    JobDialogEnv env_;
    Tda& jobs_;
    std::function<void()> stored_;
    JobDialogState state_;
    int id_ = -1;
};

}  // namespace zv::console
